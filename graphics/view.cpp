// VIEW and WINDOW: the graphics viewport, its origin and window coordinates over it.
#include <algorithm>
#include <cmath>

#include "errors/errors.h"
#include "graphics/graphics.h"
#include "graphics/private/common.h"
#include "screen/screen.h"

namespace {

// True only when the viewport covers every pixel and coordinates are not shifted to its corner;
// after a window reset this picks coord_mode 0 (whole image) over 1 (viewport).
bool viewport_is_whole_image(const ImageRecord* d) {
    return d->view_x1 == 0 && d->view_y1 == 0 && d->view_x2 == d->width - 1 && d->view_y2 == d->height - 1 &&
           d->view_origin_x == 0 && d->view_origin_y == 0;
}

// Scales and offsets that put the window corners on the viewport's corner pixels:
// pixel = coordinate * scale + offset + origin. False when they are not finite singles.
bool window_apply(ImageRecord* d) {
    // Spans between the corner pixels, not pixel counts, computed in double so the int32
    // subtraction cannot overflow: a viewport from 10 to 109 gives 99, so window x1 lands on pixel
    // 10 and x2 on 109.
    const double width = static_cast<double>(d->view_x2) - d->view_x1;
    const double height = static_cast<double>(d->view_y2) - d->view_y1;
    const double scale_x = width / (static_cast<double>(d->window_x2) - d->window_x1);
    const double scale_y = height / (static_cast<double>(d->window_y2) - d->window_y1);
    // The origin is subtracted because callers add it back. Example: viewport 10..109 relative to
    // its corner (origin 10), window 0..1: scale 99, offset 10 - 10 - 0 = 0, so coordinate 1 gives
    // 99 + 0 + 10 = 109.
    const double offset_x = d->view_x1 - d->view_origin_x - d->window_x1 * scale_x;
    const double offset_y = d->view_y1 - d->view_origin_y - d->window_y1 * scale_y;
    // The largest float; anything beyond it, or a division by a zero window span, would turn into
    // infinity when stored as a single.
    constexpr double kSingleMax = 3.4028234663852886e38;
    for (double v : {scale_x, scale_y, offset_x, offset_y}) {
        if (!std::isfinite(v) || std::fabs(v) > kSingleMax) return false;
    }
    // Nothing is stored until all four values pass, so a false return leaves the record untouched.
    d->scale_x = static_cast<float>(scale_x);
    d->scale_y = static_cast<float>(scale_y);
    d->offset_x = static_cast<float>(offset_x);
    d->offset_y = static_cast<float>(offset_y);
    return true;
}

// Identity mapping: the window corners become the viewport corners in origin-relative pixels.
// coord_mode is left for the caller to set.
void window_reset(ImageRecord* d) {
    d->scale_x = 1.0f;
    d->scale_y = 1.0f;
    d->offset_x = 0.0f;
    d->offset_y = 0.0f;
    d->window_x1 = static_cast<float>(d->view_x1 - d->view_origin_x);
    d->window_y1 = static_cast<float>(d->view_y1 - d->view_origin_y);
    d->window_x2 = static_cast<float>(d->view_x2 - d->view_origin_x);
    d->window_y2 = static_cast<float>(d->view_y2 - d->view_origin_y);
}

}  // namespace

void graphics_view(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t fill, uint32_t border, uint32_t passed) {
    if (error_pending()) return;
    ImageRecord* d = graphics_destination();
    if (d == nullptr) return;
    // Without corners the viewport becomes the whole image in absolute coordinates, and any fill
    // or border request is dropped with it.
    if (!(passed & kViewCorners)) {
        x1 = 0;
        y1 = 0;
        x2 = d->width - 1;
        y2 = d->height - 1;
        passed &= ~(kViewScreen | kViewFill | kViewBorder);
        passed |= kViewScreen;
    }
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // Checked after the swaps and before any field changes, so a rejected VIEW keeps the old
    // viewport.
    if (x1 < 0 || y1 < 0 || x2 >= d->width || y2 >= d->height) {
        error_raise(kErrorIllegalFunctionCall);
        return;
    }
    const bool had_window = d->coord_mode == 2;
    d->view_x1 = x1;
    d->view_y1 = y1;
    d->view_x2 = x2;
    d->view_y2 = y2;
    // With SCREEN, coordinates stay absolute; otherwise (0, 0) is the viewport's top-left pixel.
    d->view_origin_x = (passed & kViewScreen) ? 0 : x1;
    d->view_origin_y = (passed & kViewScreen) ? 0 : y1;
    if (had_window) {
        // The window keeps its coordinates and now spans the new viewport.
        if (!window_apply(d)) {
            // A window that cannot map onto the new viewport is silently dropped for pixel
            // coordinates; no error is raised.
            window_reset(d);
            d->coord_mode = viewport_is_whole_image(d) ? 0 : 1;
        }
    } else {
        window_reset(d);
        d->coord_mode = viewport_is_whole_image(d) ? 0 : 1;
    }
    if (passed & kViewFill) {
        // no_blend is forced to 1 for the fill only and restored after, whatever it held.
        const uint8_t saved = d->no_blend;
        d->no_blend = 1;
        graphics_fill_rect_on(d, x1, y1, x2, y2, fill);
        d->no_blend = saved;
    }
    if (passed & kViewBorder) {
        // A frame one pixel outside the viewport, where the image has room for it.
        const int32_t left = x1 - 1, top = y1 - 1, right = x2 + 1, bottom = y2 + 1;
        // The top and bottom rows run from left to right inclusive, so they also draw the corners;
        // each is clipped to the image.
        for (int32_t x = std::max(left, 0); x <= std::min(right, d->width - 1); ++x) {
            if (top >= 0) graphics_write_pixel_on(d, x, top, border);
            if (bottom < d->height) graphics_write_pixel_on(d, x, bottom, border);
        }
        // The sides cover only y1..y2, since the rows above already drew the corner pixels.
        for (int32_t y = std::max(y1, 0); y <= std::min(y2, d->height - 1); ++y) {
            if (left >= 0) graphics_write_pixel_on(d, left, y, border);
            if (right < d->width) graphics_write_pixel_on(d, right, y, border);
        }
    }
    // The graphics cursor goes to the centre of the new viewport.
    const float cx = static_cast<float>(x2 - x1 + 1) / 2.0f + static_cast<float>(x1 - d->view_origin_x);
    const float cy = static_cast<float>(y2 - y1 + 1) / 2.0f + static_cast<float>(y1 - d->view_origin_y);
    // cx is already origin-relative, so inverting pixel = coordinate * scale + offset + origin
    // gives (cx - offset) / scale. Example: viewport 0..319 in pixels gives cx = 160.
    if (d->coord_mode == 2) {
        d->last_x = (cx - d->offset_x) / d->scale_x;
        d->last_y = (cy - d->offset_y) / d->scale_y;
    } else {
        d->last_x = cx;
        d->last_y = cy;
    }
}

void graphics_window(float x1, float y1, float x2, float y2, uint32_t passed) {
    if (error_pending()) return;
    ImageRecord* d = graphics_destination();
    if (d == nullptr) return;
    // No corners: back to pixel coordinates over the current viewport.
    if (!(passed & kWindowCorners)) {
        window_reset(d);
        d->coord_mode = viewport_is_whole_image(d) ? 0 : 1;
        return;
    }
    // Equal corners would make a window span of zero and a division by zero in window_apply.
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2) || x1 == x2 ||
        y1 == y2) {
        error_raise(kErrorIllegalFunctionCall);
        return;
    }
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // The whole record is kept so that a mapping that does not fit restores every field exactly.
    ImageRecord saved = *d;
    d->window_x1 = x1;
    d->window_x2 = x2;
    // Without SCREEN the y axis points up: the viewport's top row shows the larger y.
    d->window_y1 = (passed & kWindowScreen) ? y1 : y2;
    d->window_y2 = (passed & kWindowScreen) ? y2 : y1;
    if (!window_apply(d)) {
        *d = saved;
        // Example: window x 0..1e-38 over a 100-pixel viewport gives scale 99 / 1e-38, about 1e40,
        // beyond a single.
        error_raise(kErrorOverflow);
        return;
    }
    // Window coordinates take effect only once the mapping has been stored.
    d->coord_mode = 2;
}
