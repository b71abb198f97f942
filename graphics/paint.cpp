// PAINT with a colour: a span fill of the 4-connected area around a seed, up to a border.
#include <algorithm>
#include <cstring>
#include <vector>

#include "errors/errors.h"
#include "graphics/graphics.h"
#include "graphics/private/paint.h"
#include "screen/screen.h"

namespace {

size_t paint_peak_bytes = 0;

// Pixels of the viewport already painted or waiting on the work list, one bit each.
class VisitedMarks {
public:
    VisitedMarks(const GraphicsRect& view)
        : left_(view.left), top_(view.top), width_(static_cast<size_t>(view.right - view.left + 1)),
          bits_((width_ * static_cast<size_t>(view.bottom - view.top + 1) + 63) / 64, 0) {}
    bool test(int32_t x, int32_t y) const {
        const size_t i = index(x, y);
        return (bits_[i >> 6] >> (i & 63)) & 1;
    }
    void set(int32_t x, int32_t y) {
        const size_t i = index(x, y);
        bits_[i >> 6] |= uint64_t{1} << (i & 63);
    }
    size_t bytes() const { return bits_.size() * sizeof(uint64_t); }

private:
    size_t index(int32_t x, int32_t y) const {
        return static_cast<size_t>(y - top_) * width_ + static_cast<size_t>(x - left_);
    }
    int32_t left_, top_;
    size_t width_;
    std::vector<uint64_t> bits_;
};

struct Seed {
    int32_t x, y;
};

}  // namespace

size_t graphics_paint_peak_bytes() { return paint_peak_bytes; }

void graphics_paint(float x, float y, uint32_t colour, uint32_t border, uint32_t passed) {
    if (error_pending()) return;
    ImageRecord* d = current_images.destination;
    if (d == nullptr || d->is_text || ((passed & kPaintBackground) && (passed & kPaintColour))) {
        error_raise(kErrorIllegalFunctionCall);
        return;
    }
    if (passed & kPaintStep) {
        x += d->last_x;
        y += d->last_y;
    }
    d->last_x = x;
    d->last_y = y;
    if (!(passed & kPaintColour)) colour = d->fg_color;
    if (!(passed & kPaintBorder)) border = colour;
    if (d->bits_per_pixel < 32) {
        colour &= d->color_mask;
        border &= d->color_mask;
        d->draw_color = colour;
    }
    GraphicsRect view;
    if (!graphics_viewport(d, &view)) return;
    int32_t sx, sy;
    graphics_map_point(d, x, y, &sx, &sy);
    if (sx < view.left || sx > view.right || sy < view.top || sy > view.bottom) return;
    auto open = [&](int32_t px, int32_t py) { return graphics_read_pixel_on(d, px, py) != border; };
    if (!open(sx, sy)) return;

    // Every pixel is marked when it is painted or put on the work list, so each is
    // painted once (translucent colours never compound) and the list never holds more
    // entries than the viewport has pixels.
    VisitedMarks visited(view);
    std::vector<Seed> work;
    size_t peak = 0;
    visited.set(sx, sy);
    work.push_back({sx, sy});
    while (!work.empty()) {
        peak = std::max(peak, work.size());
        const Seed seed = work.back();
        work.pop_back();
        int32_t left = seed.x, right = seed.x;
        while (left > view.left && !visited.test(left - 1, seed.y) && open(left - 1, seed.y)) {
            --left;
            visited.set(left, seed.y);
        }
        while (right < view.right && !visited.test(right + 1, seed.y) && open(right + 1, seed.y)) {
            ++right;
            visited.set(right, seed.y);
        }
        graphics_fill_rect_on(d, left, seed.y, right, seed.y, colour);
        for (int32_t ny : {seed.y - 1, seed.y + 1}) {
            if (ny < view.top || ny > view.bottom) continue;
            bool in_run = false;
            for (int32_t px = left; px <= right; ++px) {
                const bool take = !visited.test(px, ny) && open(px, ny);
                if (take && !in_run) {
                    visited.set(px, ny);
                    work.push_back({px, ny});
                }
                in_run = take;
            }
        }
    }
    paint_peak_bytes = visited.bytes() + peak * sizeof(Seed);
}
