// Pieces every graphics statement shares: the destination check, the pixel aspect of a
// screen mode and the clamp that keeps far coordinates far off the image.
#pragma once

#include <cstdint>

struct ImageRecord;

// The destination image when it is a graphics image; otherwise error 5 and null.
ImageRecord* graphics_destination();

// Height-to-width ratio of one pixel of a mode shown on a 4:3 display: 5/6 for 320 x 200,
// 5/12 for 640 x 200, 35/48 for 640 x 350, 1 for square pixels.
double graphics_mode_aspect(uint16_t mode);

// A pixel coordinate held within +-1e9: far beyond any image, yet every later sum and
// product stays inside 64-bit arithmetic. NaN counts as far left (or up).
int32_t graphics_far_pixel(double v);
