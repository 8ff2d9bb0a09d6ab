// The screen on the canvas of the page the web edition runs in, with the
// page's keys for the key wait (page.js is the page's side).
#pragma once

#include "platform/display/backend.h"

const DisplayBackend& web_backend();
