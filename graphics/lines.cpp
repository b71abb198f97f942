// Line clipping and stepping, and the LINE, PSET, PRESET and POINT statements.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "errors/errors.h"
#include "graphics/graphics.h"
#include "graphics/private/common.h"
#include "screen/screen.h"

namespace {

// Floor of n / d for d > 0.
int64_t floor_div(int64_t n, int64_t d) {
    // C++ division truncates toward zero, so a negative quotient with a remainder is one too high:
    // -7 / 2 gives -3, which is lowered to -4.
    int64_t q = n / d;
    if ((n % d) != 0 && n < 0) --q;
    return q;
}

// n / d rounded to the nearest integer, halves away from zero (d != 0). Ends anywhere in
// the 32-bit range make products beyond 64 bits, so the arithmetic is 128-bit.
int64_t round_div(__int128 n, __int128 d) {
    // Once d is positive, only the sign of n is left to handle.
    if (d < 0) {
        n = -n;
        d = -d;
    }
    // (2n + d) / 2d is floor(n/d + 1/2). With n 5 and d 2 it gives 12 / 4 = 3, and n -5 mirrors
    // this to -3.
    if (n >= 0) return static_cast<int64_t>((2 * n + d) / (2 * d));
    return static_cast<int64_t>(-((-2 * n + d) / (2 * d)));
}

bool inside(int64_t x, int64_t y, const GraphicsRect& v) {
    return x >= v.left && x <= v.right && y >= v.top && y <= v.bottom;
}

// Where the segment from (x1, y1) towards (x2, y2) meets the vertical line x = at, or the
// horizontal line y = at; the other coordinate rounded to the nearest integer.
int64_t cross_vertical(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t at) {
    // Callers only ask for a border the segment runs toward, so x2 differs from x1 here and y2
    // from y1 below. Example: (0, 0)-(10, 5) meets x = 4 at y = round(20 / 10) = 2.
    return y1 + round_div(static_cast<__int128>(at - x1) * (y2 - y1), x2 - x1);
}
int64_t cross_horizontal(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t at) {
    return x1 + round_div(static_cast<__int128>(at - y1) * (x2 - x1), y2 - y1);
}

// Moves the end of a segment whose start is inside the rectangle onto the border where
// it leaves: right, left, top, bottom in that order, each only when the crossing lies
// within the other two borders.
bool clip_end(int64_t x1, int64_t y1, int64_t& x2, int64_t& y2, const GraphicsRect& v) {
    // The start is already inside, so a zero-length segment or an inside end needs nothing.
    if (x1 == x2 && y1 == y2) return true;
    if (inside(x2, y2, v)) return true;
    // Only a segment heading right can leave through the right border. A crossing outside the top
    // and bottom means it leaves through another border.
    if (x2 > v.right && x2 > x1) {
        const int64_t y = cross_vertical(x1, y1, x2, y2, v.right);
        if (y >= v.top && y <= v.bottom) {
            x2 = v.right;
            y2 = y;
            return true;
        }
    }
    if (x2 < v.left && x2 < x1) {
        const int64_t y = cross_vertical(x1, y1, x2, y2, v.left);
        if (y >= v.top && y <= v.bottom) {
            x2 = v.left;
            y2 = y;
            return true;
        }
    }
    if (y2 < v.top && y2 < y1) {
        const int64_t x = cross_horizontal(x1, y1, x2, y2, v.top);
        if (x >= v.left && x <= v.right) {
            x2 = x;
            y2 = v.top;
            return true;
        }
    }
    if (y2 > v.bottom && y2 > y1) {
        const int64_t x = cross_horizontal(x1, y1, x2, y2, v.bottom);
        if (x >= v.left && x <= v.right) {
            x2 = x;
            y2 = v.bottom;
            return true;
        }
    }
    // No border gave a crossing within the other two, and the caller then draws nothing.
    return false;
}

// Moves a start outside the rectangle to where the segment enters it.
bool clip_start(int64_t& x1, int64_t& y1, int64_t x2, int64_t y2, const GraphicsRect& v) {
    // Mirrors clip_end: the start lies beyond a border, and the segment runs back toward it.
    if (x1 > v.right && x2 < x1) {
        const int64_t y = cross_vertical(x1, y1, x2, y2, v.right);
        if (y >= v.top && y <= v.bottom) {
            x1 = v.right;
            y1 = y;
            return true;
        }
    }
    if (x1 < v.left && x2 > x1) {
        const int64_t y = cross_vertical(x1, y1, x2, y2, v.left);
        if (y >= v.top && y <= v.bottom) {
            x1 = v.left;
            y1 = y;
            return true;
        }
    }
    if (y1 < v.top && y2 > y1) {
        const int64_t x = cross_horizontal(x1, y1, x2, y2, v.top);
        if (x >= v.left && x <= v.right) {
            x1 = x;
            y1 = v.top;
            return true;
        }
    }
    if (y1 > v.bottom && y2 < y1) {
        const int64_t x = cross_horizontal(x1, y1, x2, y2, v.bottom);
        if (x >= v.left && x <= v.right) {
            x1 = x;
            y1 = v.bottom;
            return true;
        }
    }
    return false;
}

// Steps along the longer axis from the first end to the second, the other coordinate
// rounded half away from zero, calling put(x, y, index) for each pixel.
template <class Put>
void step_line(int64_t x1, int64_t y1, int64_t x2, int64_t y2, Put put) {
    const int64_t dx = x2 - x1;
    const int64_t dy = y2 - y1;
    const int64_t adx = dx < 0 ? -dx : dx;
    const int64_t ady = dy < 0 ? -dy : dy;
    // A zero-length line is a single pixel.
    if (adx == 0 && ady == 0) {
        put(x1, y1);
        return;
    }
    // The x axis leads only when strictly longer, so diagonals step along y. From (0, 0) to (4,
    // 1), y = floor((2k + 4) / 8) gives 0, 0, 1, 1, 1 for k = 0 to 4.
    if (adx > ady) {
        const int64_t sx = dx < 0 ? -1 : 1;
        for (int64_t k = 0; k <= adx; ++k) {
            // y1 + k * dy / adx rounded half up (all pixels here lie at y >= 0).
            put(x1 + sx * k, y1 + floor_div(2 * k * dy + adx, 2 * adx));
        }
    } else {
        const int64_t sy = dy < 0 ? -1 : 1;
        // The same rounding with the axes exchanged.
        for (int64_t k = 0; k <= ady; ++k) put(x1 + floor_div(2 * k * dx + ady, 2 * ady), y1 + sy * k);
    }
}

}  // namespace

// Works in 64 bits, with 128-bit products in the crossings, so ends held near ±1e9 fit. An outside
// start is rejected when both ends lie past the same border, and is otherwise moved to where the
// segment enters. cut_from_start counts the skipped pixels along the longer axis: a horizontal
// segment starting at x -5 with the left border at 0 gives 5. The end is then clipped.
bool graphics_clip_line(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2, const GraphicsRect& view,
                        int32_t* cut_from_start) {
    int64_t ax = *x1, ay = *y1, bx = *x2, by = *y2;
    *cut_from_start = 0;
    if (!inside(ax, ay, view)) {
        // A single point outside the rectangle draws nothing.
        if (ax == bx && ay == by) return false;
        if ((ax < view.left && bx < view.left) || (ax > view.right && bx > view.right) ||
            (ay < view.top && by < view.top) || (ay > view.bottom && by > view.bottom)) {
            return false;
        }
        const int64_t ox = ax, oy = ay;
        if (!clip_start(ax, ay, bx, by, view)) return false;
        *cut_from_start = static_cast<int32_t>(std::max(std::llabs(ax - ox), std::llabs(ay - oy)));
    }
    if (!clip_end(ax, ay, bx, by, view)) return false;
    *x1 = static_cast<int32_t>(ax);
    *y1 = static_cast<int32_t>(ay);
    *x2 = static_cast<int32_t>(bx);
    *y2 = static_cast<int32_t>(by);
    return true;
}

void graphics_draw_segment(int32_t px1, int32_t py1, int32_t px2, int32_t py2, uint32_t colour, uint32_t style) {
    ImageRecord* image = current_images.destination;
    GraphicsRect view;
    if (!graphics_viewport(image, &view)) return;
    int32_t cut = 0;
    if (!graphics_clip_line(&px1, &py1, &px2, &py2, view, &cut)) return;
    // The 16-bit style is doubled into 32 bits so rotations keep its period of 16. Rotating by cut
    // % 16 skips the bits of the clipped pixels. Each pixel then rotates once more and tests bit
    // 0, so the first pixel uses style bit 15: 0xFF00 draws 8 pixels, skips 8, and so on.
    style &= 0xFFFF;
    uint32_t pattern = style | (style << 16);
    const int k = cut % 16;
    if (k != 0) pattern = (pattern << k) | (pattern >> (32 - k));
    step_line(px1, py1, px2, py2, [&](int64_t x, int64_t y) {
        pattern = (pattern << 1) | (pattern >> 31);
        if (pattern & 1) graphics_write_pixel_on(image, static_cast<int32_t>(x), static_cast<int32_t>(y), colour);
    });
}

// The same clipping without a pattern, writing every pixel of the clipped segment.
void graphics_plain_line(int32_t px1, int32_t py1, int32_t px2, int32_t py2, uint32_t colour) {
    ImageRecord* image = current_images.destination;
    GraphicsRect view;
    if (!graphics_viewport(image, &view)) return;
    int32_t cut = 0;
    if (!graphics_clip_line(&px1, &py1, &px2, &py2, view, &cut)) return;
    step_line(px1, py1, px2, py2, [&](int64_t x, int64_t y) {
        graphics_write_pixel_on(image, static_cast<int32_t>(x), static_cast<int32_t>(y), colour);
    });
}

// The first point, given or taken from the cursor, is stored as the cursor before the second point
// is read, so STEP on the second point is relative to the first. The cursor ends on the second
// point, and the colour becomes the statement colour, even when nothing is drawn.
void graphics_line(float x1, float y1, float x2, float y2, uint32_t colour, uint32_t style, uint32_t passed) {
    if (error_pending()) return;
    ImageRecord* d = graphics_destination();
    if (d == nullptr) return;
    if (passed & kLineFirstPoint) {
        if (passed & kLineFirstStep) {
            x1 += d->last_x;
            y1 += d->last_y;
        }
        d->last_x = x1;
        d->last_y = y1;
    } else {
        x1 = d->last_x;
        y1 = d->last_y;
    }
    if (passed & kLineSecondStep) {
        x2 += d->last_x;
        y2 += d->last_y;
    }
    d->last_x = x2;
    d->last_y = y2;
    if (!(passed & kLineColour)) colour = d->fg_color;
    d->draw_color = colour;
    // Without a style, every pixel is drawn.
    if (!(passed & kLineStyle)) style = 0xFFFF;
    // A point that is not a number has no place to draw from or to.
    if (std::isnan(x1) || std::isnan(y1) || std::isnan(x2) || std::isnan(y2)) return;
    // BF hands the unmapped corners to graphics_box_fill, which maps, orders and clips them.
    if (passed & kLineFilledBox) {
        graphics_box_fill(x1, y1, x2, y2, colour);
        return;
    }
    int32_t ax, ay, bx, by;
    if (passed & kLineBox) {
        // Four sides, each starting the style afresh; the corners are written twice.
        const float corners[5][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, {x1, y1}};
        // Each side is mapped and clipped on its own, so a side off the viewport drops out while
        // the others are still drawn.
        for (int side = 0; side < 4; ++side) {
            graphics_map_point(d, corners[side][0], corners[side][1], &ax, &ay);
            graphics_map_point(d, corners[side + 1][0], corners[side + 1][1], &bx, &by);
            graphics_draw_segment(ax, ay, bx, by, colour, style);
        }
        return;
    }
    graphics_map_point(d, x1, y1, &ax, &ay);
    graphics_map_point(d, x2, y2, &bx, &by);
    graphics_draw_segment(ax, ay, bx, by, colour, style);
}

namespace {

// PSET and PRESET differ only in the default colour: foreground for PSET, background for PRESET.
// The cursor moves to the point before it is mapped or clipped.
void point_statement(float x, float y, uint32_t colour, uint32_t passed, bool background) {
    if (error_pending()) return;
    ImageRecord* d = graphics_destination();
    if (d == nullptr) return;
    if (passed & kPointStep) {
        x += d->last_x;
        y += d->last_y;
    }
    d->last_x = x;
    d->last_y = y;
    if (!(passed & kPointColour)) colour = background ? d->bg_color : d->fg_color;
    d->draw_color = colour;
    int32_t px, py;
    graphics_map_point(d, x, y, &px, &py);
    // In coordinate mode 0 the pixel is clipped to the whole image, and in other modes to the
    // viewport.
    GraphicsRect area{0, 0, d->width - 1, d->height - 1};
    if (d->coord_mode != 0 && !graphics_viewport(d, &area)) return;
    if (px < area.left || px > area.right || py < area.top || py > area.bottom) return;
    graphics_write_pixel_on(d, px, py, colour);
}

}  // namespace

void graphics_pset(float x, float y, uint32_t colour, uint32_t passed) {
    point_statement(x, y, colour, passed, false);
}

void graphics_preset(float x, float y, uint32_t colour, uint32_t passed) {
    point_statement(x, y, colour, passed, true);
}

// Reads the source image, not the destination. A missing or text image is an error, and a viewport
// off the image or a point outside it gives -1.
int64_t graphics_point(float x, float y) {
    if (error_pending()) return 0;
    const ImageRecord* s = current_images.source;
    if (s == nullptr || s->is_text) {
        error_raise(kErrorIllegalFunctionCall);
        return 0;
    }
    GraphicsRect view;
    if (!graphics_viewport(s, &view)) return -1;
    int32_t px, py;
    graphics_map_point(s, x, y, &px, &py);
    if (px < view.left || px > view.right || py < view.top || py > view.bottom) return -1;
    return graphics_read_pixel_on(s, px, py);
}

// Codes 0 and 1 round the cursor to a pixel with nearbyint, under the current rounding mode. In
// window mode, scale and offset are applied in float without view_origin_x or view_origin_y. Codes
// 2 and 3 return the cursor as stored.
double graphics_point_cursor(int32_t n) {
    if (error_pending()) return 0;
    const ImageRecord* d = graphics_destination();
    if (d == nullptr) return 0;
    if (n < 0 || n > 3) {
        error_raise(kErrorIllegalFunctionCall);
        return 0;
    }
    switch (n) {
    case 0:
        return d->coord_mode == 2 ? std::nearbyint(static_cast<float>(d->last_x * d->scale_x + d->offset_x))
                                  : std::nearbyint(d->last_x);
    case 1:
        return d->coord_mode == 2 ? std::nearbyint(static_cast<float>(d->last_y * d->scale_y + d->offset_y))
                                  : std::nearbyint(d->last_y);
    case 2:
        return d->last_x;
    default:
        return d->last_y;
    }
}
