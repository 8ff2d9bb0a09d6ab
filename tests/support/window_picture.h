// What a window shows, compared with the screen it should show.
#pragma once

#include "platform/display/screen.h"
#include "platform/display/window/geometry.h"
#include "support/xwd_image.h"

#include <optional>
#include <string>

// The first screen pixel whose colour the image does not show in area, where
// each screen pixel is looked at in the middle of the image pixels it covers;
// empty when all agree.
std::string first_difference(const RgbImage& image, const PixelRect& area, const Screen& screen);

bool all_black_outside(const RgbImage& image, const PixelRect& area);

// Where in the image a width x height rectangle shows the whole screen, for
// a window the window system placed where it liked; nullopt when nowhere.
std::optional<PixelRect> find_picture(const RgbImage& image, int width, int height,
                                      const Screen& screen);
