// Which key presses in the window mean what: the keys a PC keyboard would have
// put into its buffer end the key wait; a few others belong to the window.
#pragma once

#include "platform/display/window/key_meaning.h"

#include <SDL.h>

WindowKey classify_key_press(const SDL_Keysym& key);
