// PAINT with a colour: a span fill of the 4-connected area around a seed, up to a border.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "errors/errors.h"
#include "graphics/graphics.h"
#include "graphics/private/common.h"
#include "graphics/private/paint.h"
#include "screen/screen.h"

namespace {

size_t paint_peak_bytes = 0;

constexpr int32_t kWordBits = 64;

// The viewport's pixels as rows of 64-pixel words: which pixels may still be painted.
// A pixel is a candidate while it is not marked and differs from the border; marks are
// set when the run holding a pixel is put on the work list, so each is painted once
// (translucent colours never compound) and the list never holds more entries than the
// viewport has pixels. Whole words of marks and of border tests are taken at a time, so
// the open inside of a shape costs a few instructions per 64 pixels.
class PaintArea {
public:
    PaintArea(const ImageRecord* image, const GraphicsRect& view, uint32_t border)
        : image_(image), view_(view), border_(border), mask_(image->color_mask),
          words_per_row_(static_cast<size_t>((view.right - view.left) / kWordBits + 1)),
          words_(words_per_row_ * static_cast<size_t>(view.bottom - view.top + 1)),
          marks_(new (std::nothrow) uint64_t[words_]()) {}

    // False when there was no memory for the marks.
    bool ready() const { return marks_ != nullptr; }

    bool open(int32_t x, int32_t y) const { return pixel(x, y) != border_; }
    // Marks x1 ... x2 of a row.
    void mark_span(int32_t x1, int32_t x2, int32_t y) {
        uint64_t* marks = row_marks(y);
        const size_t a = bit_index(x1), b = bit_index(x2);
        for (size_t w = a / kWordBits; w <= b / kWordBits; ++w) marks[w] |= range_bits(w, a, b);
    }

    // The last candidate of the run that continues rightward from x (x itself counts as
    // one; x - 1 when x is not a candidate), and the first of the run leftward.
    int32_t run_right(int32_t x, int32_t y) const {
        const size_t a = bit_index(x), last = bit_index(view_.right);
        for (size_t w = a / kWordBits; w <= last / kWordBits; ++w) {
            const uint64_t stops = ~candidates(w, y) & range_bits(w, a, last);
            if (stops != 0) return from_bit(w * kWordBits + static_cast<size_t>(std::countr_zero(stops))) - 1;
        }
        return view_.right;
    }
    int32_t run_left(int32_t x, int32_t y) const {
        const size_t b = bit_index(x);
        for (size_t w = b / kWordBits + 1; w-- > 0;) {
            const uint64_t stops = ~candidates(w, y) & range_bits(w, 0, b);
            if (stops != 0) return from_bit(w * kWordBits + 63 - static_cast<size_t>(std::countl_zero(stops))) + 1;
        }
        return view_.left;
    }
    // Calls take(left, right) for every run of candidates of row y that has a pixel
    // within x1 ... x2, whole: a run may reach past x2, and one holding x1 before it.
    // Each word of the row is tested once.
    template <class Take>
    void runs_touching(int32_t x1, int32_t x2, int32_t y, Take take) const {
        const size_t a = bit_index(x1), b = bit_index(x2), last = bit_index(view_.right);
        bool in_run = false;
        size_t run_start = 0;
        auto finish = [&](size_t end) {
            const int32_t left = run_start == a && x1 > view_.left ? run_left(x1, y) : from_bit(run_start);
            take(left, from_bit(end));
        };
        for (size_t w = a / kWordBits; w <= last / kWordBits; ++w) {
            const size_t first = w * kWordBits;
            if (!in_run && first > b) return;
            const uint64_t c = candidates(w, y) & range_bits(w, a, last);
            size_t at = 0;  // bit of this word the walk has reached
            for (;;) {
                if (!in_run) {
                    const uint64_t starts = c & (~uint64_t{0} << at);
                    if (starts == 0) break;
                    run_start = first + static_cast<size_t>(std::countr_zero(starts));
                    if (run_start > b) return;
                    in_run = true;
                    at = run_start - first;
                } else {
                    const uint64_t stops = ~c & (~uint64_t{0} << at);
                    if (stops == 0) break;  // the run goes on into the next word
                    at = static_cast<size_t>(std::countr_zero(stops));
                    finish(first + at - 1);
                    in_run = false;
                }
            }
        }
        if (in_run) finish(last);
    }

    size_t bytes() const { return words_ * sizeof(uint64_t); }

private:
    size_t bit_index(int32_t x) const { return static_cast<size_t>(x - view_.left); }
    int32_t from_bit(size_t i) const { return view_.left + static_cast<int32_t>(i); }
    uint64_t* row_marks(int32_t y) { return marks_.get() + static_cast<size_t>(y - view_.top) * words_per_row_; }
    const uint64_t* row_marks(int32_t y) const {
        return marks_.get() + static_cast<size_t>(y - view_.top) * words_per_row_;
    }
    // Bits of word w that lie within bit indices a ... b.
    static uint64_t range_bits(size_t w, size_t a, size_t b) {
        const size_t first = w * kWordBits;
        uint64_t bits = ~uint64_t{0};
        if (a > first) bits &= ~uint64_t{0} << (a - first);
        if (b < first + 63) bits &= ~uint64_t{0} >> (first + 63 - b);
        return bits;
    }
    uint32_t pixel(int32_t x, int32_t y) const {
        // The program thread is the only writer of pixels: plain reads see its own stores.
        if (image_->bytes_per_pixel == 1) return image_->pixels[offset(x, y)] & mask_;
        return reinterpret_cast<const uint32_t*>(image_->pixels)[offset(x, y)];
    }
    size_t offset(int32_t x, int32_t y) const { return static_cast<size_t>(y) * image_->width + static_cast<size_t>(x); }

    // Pixels of word w of a row that are not marked and differ from the border; pixels
    // past the viewport's right edge count as neither.
    uint64_t candidates(size_t w, int32_t y) const {
        const uint64_t unmarked = ~row_marks(y)[w];
        if (unmarked == 0) return 0;
        const int32_t x0 = from_bit(w * kWordBits);
        const int32_t n = std::min(kWordBits, view_.right - x0 + 1);
#if defined(__SSE2__)
        // The common case, kept small enough to sit inline in the walks over a row.
        if (n == kWordBits && image_->bytes_per_pixel == 1) {
            const uint8_t* p = image_->pixels + offset(x0, y);
            return unmarked & ~(equal16(p) | (equal16(p + 16) << 16) | (equal16(p + 32) << 32) |
                                (equal16(p + 48) << 48));
        }
#endif
        return unmarked & open_bits(x0, y, n);
    }
#if defined(__SSE2__)
    // One bit per byte of p[0 .. 15] that equals the border (after the colour mask).
    uint64_t equal16(const uint8_t* p) const {
        const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), mask_bytes_);
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, border_bytes_)));
    }
#endif
    uint64_t open_bits(int32_t x0, int32_t y, int32_t n) const {
        uint64_t bits = 0;
        int32_t i = 0;
        if (image_->bytes_per_pixel == 1) {
            const uint8_t* p = image_->pixels + offset(x0, y);
#if defined(__SSE2__)
            for (; i + 16 <= n; i += 16) bits |= (~equal16(p + i) & 0xFFFFu) << i;
#endif
            for (; i < n; ++i) bits |= static_cast<uint64_t>((p[i] & mask_) != border_) << i;
            return bits;
        }
        const auto* p = reinterpret_cast<const uint32_t*>(image_->pixels) + offset(x0, y);
        for (; i < n; ++i) bits |= static_cast<uint64_t>(p[i] != border_) << i;
        return bits;
    }

    const ImageRecord* image_;
    GraphicsRect view_;
    uint32_t border_;
    uint32_t mask_;
    size_t words_per_row_;
    size_t words_;
    std::unique_ptr<uint64_t[]> marks_;
#if defined(__SSE2__)
    __m128i mask_bytes_ = _mm_set1_epi8(static_cast<char>(mask_ & 0xFF));
    __m128i border_bytes_ = _mm_set1_epi8(static_cast<char>(border_ & 0xFF));
#endif
};

// A run of one row, marked when it was found and painted when it is taken off the list,
// with the run of the neighbouring row it was found from (none for the seed's run).
struct Span {
    int32_t left, right, y;
    int32_t from_left, from_right, from_y;
};

// The runs waiting to be painted. Growth that finds no memory is reported, not thrown.
class SpanStack {
public:
    SpanStack() = default;
    SpanStack(const SpanStack&) = delete;
    SpanStack& operator=(const SpanStack&) = delete;
    ~SpanStack() { std::free(spans_); }

    bool push(const Span& span) {
        if (size_ == capacity_) {
            const size_t grown = capacity_ == 0 ? 256 : capacity_ * 2;
            auto* more = static_cast<Span*>(std::realloc(spans_, grown * sizeof(Span)));
            if (more == nullptr) return false;
            spans_ = more;
            capacity_ = grown;
        }
        spans_[size_++] = span;
        return true;
    }
    Span pop() { return spans_[--size_]; }
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }

private:
    Span* spans_ = nullptr;
    size_t size_ = 0, capacity_ = 0;
};

}  // namespace

size_t graphics_paint_peak_bytes() { return paint_peak_bytes; }

void graphics_paint(float x, float y, uint32_t colour, uint32_t border, uint32_t passed) {
    if (error_pending()) return;
    ImageRecord* d = graphics_destination();
    if (d == nullptr) return;
    if ((passed & kPaintBackground) && (passed & kPaintColour)) {
        error_raise(kErrorIllegalFunctionCall);
        return;
    }
    if (passed & kPaintStep) {
        x += d->last_x;
        y += d->last_y;
    }
    d->last_x = x;
    d->last_y = y;
    // A seed outside the viewport paints nothing and leaves the colours as they were.
    GraphicsRect view;
    if (!graphics_viewport(d, &view)) return;
    int32_t sx, sy;
    graphics_map_point(d, x, y, &sx, &sy);
    if (sx < view.left || sx > view.right || sy < view.top || sy > view.bottom) return;
    if (!(passed & kPaintColour)) colour = d->fg_color;
    if (!(passed & kPaintBorder)) border = colour;
    if (d->bits_per_pixel < 32) {
        colour &= d->color_mask;
        border &= d->color_mask;
        d->draw_color = colour;
    }
    PaintArea area(d, view, border);
    if (!area.ready()) {
        error_raise(kErrorOutOfMemory);
        return;
    }
    if (!area.open(sx, sy)) return;
    // Whole runs are marked as they are found, so nothing can reach into them before they
    // are painted and none of them can grow later: the pixels beside a run were no
    // candidates when it was found, and candidates only ever become fewer.
    SpanStack work;
    size_t peak = 0;
    bool out_of_memory = false;
    auto take_run = [&](int32_t left, int32_t right, int32_t row, const Span& from) {
        area.mark_span(left, right, row);
        if (!work.push({left, right, row, from.left, from.right, from.y})) out_of_memory = true;
    };
    const Span none{0, -1, sy, 0, -1, sy};
    take_run(area.run_left(sx, sy), area.run_right(sx, sy), sy, none);
    while (!work.empty() && !out_of_memory) {
        peak = std::max(peak, work.size());
        const Span span = work.pop();
        graphics_fill_rect_on(d, span.left, span.y, span.right, span.y, colour);
        // Every run of the rows above and below that touches this one. Beside the run it
        // was found from everything is marked already: only the overhangs are looked at.
        const Span from{span.left, span.right, span.y, 0, 0, 0};
        for (int32_t ny : {span.y - 1, span.y + 1}) {
            if (ny < view.top || ny > view.bottom) continue;
            auto take = [&](int32_t left, int32_t right) { take_run(left, right, ny, from); };
            if (ny != span.from_y || span.from_left > span.from_right) {
                area.runs_touching(span.left, span.right, ny, take);
                continue;
            }
            if (span.left < span.from_left) area.runs_touching(span.left, span.from_left - 1, ny, take);
            if (span.right > span.from_right) area.runs_touching(span.from_right + 1, span.right, ny, take);
        }
    }
    paint_peak_bytes = area.bytes() + peak * sizeof(Span);
    if (out_of_memory) error_raise(kErrorOutOfMemory);
}
