// The pixel writer with its blending rules, coordinate mapping, viewports and rectangle fills.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "errors/errors.h"
#include "graphics/graphics.h"
#include "graphics/private/blend.h"
#include "graphics/private/common.h"
#include "screen/screen.h"

namespace {

constexpr size_t kChannelTableBytes = 256u * 256u * 256u;
constexpr size_t kAlphaTableBytes = 256u * 256u;

uint8_t alpha_table[kAlphaTableBytes];
std::atomic<bool> blend_ready{false};
std::once_flag blend_once;

uint8_t* channel_table = nullptr;
std::once_flag channel_once;

uint8_t round_even(float v) { return static_cast<uint8_t>(std::nearbyint(v)); }

// The alpha table is small and its rounded single-precision formula is used as it stands.
void build_alpha_table() {
    for (int a = 0; a < 256; ++a) {
        const float fa = static_cast<float>(a) / 255.0f;
        for (int b = 0; b < 256; ++b) {
            const float fb = static_cast<float>(b) / 255.0f;
            alpha_table[a * 256 + b] = round_even(255.0f * (1.0f - (1.0f - fa) * (1.0f - fb)));
        }
    }
    blend_ready.store(true);
}

void build_channel_table() {
    auto* table = static_cast<uint8_t*>(std::malloc(kChannelTableBytes));
    if (table == nullptr) error_raise(502);
    graphics_channel_table_build(table);
    channel_table = table;
}

}  // namespace

void graphics_channel_table_build(uint8_t* table) {
    for (int a = 0; a < 256; ++a) {
        const float fa = static_cast<float>(a) / 255.0f;
        const float fb = 1.0f - fa;
        for (int s = 0; s < 256; ++s) {
            uint8_t* row = table + static_cast<size_t>(a) * 65536 + static_cast<size_t>(s) * 256;
            const float part = fa * static_cast<float>(s);
            for (int d = 0; d < 256; ++d) row[d] = round_even(part + fb * static_cast<float>(d));
        }
    }
}

namespace {

// a*s + (255-a)*d over 255 is never exactly halfway between two integers (255 is odd),
// and single precision stays far closer than the 1/510 margin, so rounding the exact
// quotient gives the bytes of the single-precision formula: (n + 127) / 255, where the
// division is a multiply and shift that is exact for every n up to 65152.
inline uint32_t blend_channel(uint32_t a, uint32_t s, uint32_t d) {
    const uint32_t n = a * s + (255 - a) * d + 127;
    return (n * 0x8081u) >> 23;
}

inline uint32_t blend_even_mix(uint32_t old, uint32_t colour) {
    return ((colour & 0xFEFEFEu) + (old & 0xFEFEFEu)) >> 1;
}

inline uint32_t blend_arithmetic(uint32_t old, uint32_t colour) {
    const uint32_t a = colour >> 24;
    const uint32_t alpha = alpha_table[a * 256 + (old >> 24)];
    if (a == 127 || a == 128) return (alpha << 24) | blend_even_mix(old, colour);
    return (alpha << 24) | (blend_channel(a, (colour >> 16) & 0xFF, (old >> 16) & 0xFF) << 16) |
           (blend_channel(a, (colour >> 8) & 0xFF, (old >> 8) & 0xFF) << 8) |
           blend_channel(a, colour & 0xFF, old & 0xFF);
}

// Pixels are read by the display loop while the program thread draws: stores are
// relaxed atomics, so a frame may show a half-drawn picture but the threads never race.
inline void store8(uint8_t* p, uint8_t v) { std::atomic_ref<uint8_t>(*p).store(v, std::memory_order_relaxed); }
inline void store32(uint32_t* p, uint32_t v) { std::atomic_ref<uint32_t>(*p).store(v, std::memory_order_relaxed); }
inline void store64(uint64_t* p, uint64_t v) { std::atomic_ref<uint64_t>(*p).store(v, std::memory_order_relaxed); }

// Runs of equal pixels go out in aligned 8-byte atomic stores: a byte store per pixel
// cannot be merged or vectorised by the compiler and costs dozens of times a memset,
// while a word store stays one indivisible access that the display's smaller relaxed
// loads read whole (the text screen's row moves rely on the same).
// Aligned words, several stores per loop step: the processor can retire two stores a
// cycle, which a loop of one store and one branch per step never reaches.
void fill_aligned_words(uint64_t* w, size_t words, uint64_t value) {
    size_t i = 0;
    for (; i + 8 <= words; i += 8) {
        store64(w + i, value);
        store64(w + i + 1, value);
        store64(w + i + 2, value);
        store64(w + i + 3, value);
        store64(w + i + 4, value);
        store64(w + i + 5, value);
        store64(w + i + 6, value);
        store64(w + i + 7, value);
    }
    for (; i < words; ++i) store64(w + i, value);
}

void fill_bytes(uint8_t* p, size_t count, uint8_t value) {
    while (count > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0) {
        store8(p++, value);
        --count;
    }
    const size_t words = count / 8;
    fill_aligned_words(reinterpret_cast<uint64_t*>(p), words, 0x0101010101010101ull * value);
    p += words * 8;
    for (size_t i = 0; i < count % 8; ++i) store8(p + i, value);
}

void fill_words(uint32_t* p, size_t count, uint32_t value) {
    if (count > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0) {
        store32(p++, value);
        --count;
    }
    fill_aligned_words(reinterpret_cast<uint64_t*>(p), count / 2, (static_cast<uint64_t>(value) << 32) | value);
    if (count % 2 != 0) store32(p + count - 1, value);
}

uint32_t* pixel32(const ImageRecord* image, int32_t px, int32_t py) {
    return reinterpret_cast<uint32_t*>(image->pixels) + static_cast<size_t>(py) * image->width + px;
}

// Nearest pixel (halves to even) of a coordinate, plus an origin. A point far beyond any
// image is held far beyond it rather than wrapped round onto it.
int32_t pixel_nearest(double v, int32_t origin) { return graphics_far_pixel(std::nearbyint(v) + origin); }

}  // namespace

int32_t graphics_far_pixel(double v) {
    constexpr double kFar = 1.0e9;
    if (!(v > -kFar)) return static_cast<int32_t>(-kFar);
    if (v > kFar) return static_cast<int32_t>(kFar);
    return static_cast<int32_t>(v);
}

ImageRecord* graphics_destination() {
    ImageRecord* d = current_images.destination;
    if (d == nullptr || d->is_text) {
        error_raise(kErrorIllegalFunctionCall);
        return nullptr;
    }
    return d;
}

double graphics_mode_aspect(uint16_t mode) {
    switch (mode) {
    case 1:
    case 7:
    case 13: return 0.8333333333333334;
    case 2:
    case 8: return 0.4166666666666667;
    case 9:
    case 10: return 0.7291666666666666;
    default: return 1.0;
    }
}

void graphics_build_blend_tables() { std::call_once(blend_once, build_alpha_table); }

bool graphics_blend_tables_ready() { return blend_ready.load(); }

const uint8_t* graphics_channel_table() {
    std::call_once(channel_once, build_channel_table);
    return channel_table;
}

uint8_t graphics_blend_channel(uint32_t a, uint32_t s, uint32_t d) {
    return static_cast<uint8_t>(blend_channel(a & 0xFF, s & 0xFF, d & 0xFF));
}

uint8_t graphics_blend_alpha(uint32_t a, uint32_t b) {
    graphics_build_blend_tables();
    return alpha_table[(a & 0xFF) * 256 + (b & 0xFF)];
}

uint32_t graphics_blend_pixel(uint32_t old, uint32_t colour) {
    const uint32_t a = colour >> 24;
    if (a == 0) return old;
    if (a == 255) return colour;
    graphics_build_blend_tables();
    return blend_arithmetic(old, colour);
}

uint32_t graphics_blend_pixel_by_table(uint32_t old, uint32_t colour) {
    const uint32_t a = colour >> 24;
    if (a == 0) return old;
    if (a == 255) return colour;
    graphics_build_blend_tables();
    const uint32_t alpha = alpha_table[a * 256 + (old >> 24)];
    if (a == 127 || a == 128) return (alpha << 24) | blend_even_mix(old, colour);
    const uint8_t* table = graphics_channel_table() + static_cast<size_t>(a) * 65536;
    uint32_t result = alpha << 24;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t s = (colour >> shift) & 0xFF;
        const uint32_t d = (old >> shift) & 0xFF;
        result |= static_cast<uint32_t>(table[s * 256 + d]) << shift;
    }
    return result;
}

void graphics_write_pixel_on(ImageRecord* image, int32_t px, int32_t py, uint32_t colour) {
    if (image == nullptr || image->is_text || image->pixels == nullptr) return;
    if (image->bytes_per_pixel == 1) {
        store8(image->pixels + static_cast<size_t>(py) * image->width + px,
               static_cast<uint8_t>(colour & image->color_mask));
        return;
    }
    uint32_t* p = pixel32(image, px, py);
    if (image->no_blend) {
        store32(p, colour);
        return;
    }
    const uint32_t a = colour >> 24;
    if (a == 0) return;
    if (a == 255) {
        store32(p, colour);
        return;
    }
    graphics_build_blend_tables();
    store32(p, blend_arithmetic(*p, colour));
}

void graphics_write_pixel(int32_t px, int32_t py, uint32_t colour) {
    graphics_write_pixel_on(current_images.destination, px, py, colour);
}

uint32_t graphics_read_pixel_on(const ImageRecord* image, int32_t px, int32_t py) {
    if (image == nullptr || image->is_text || image->pixels == nullptr) return 0;
    if (image->bytes_per_pixel == 1) {
        return image->pixels[static_cast<size_t>(py) * image->width + px] & image->color_mask;
    }
    return *pixel32(image, px, py);
}

uint32_t graphics_read_pixel(int32_t px, int32_t py) {
    return graphics_read_pixel_on(current_images.destination, px, py);
}

bool graphics_viewport(const ImageRecord* image, GraphicsRect* out) {
    if (image == nullptr || image->is_text) return false;
    // The viewport never reaches past the image, whatever it was set to.
    out->left = std::max(image->view_x1, 0);
    out->top = std::max(image->view_y1, 0);
    out->right = std::min(image->view_x2, image->width - 1);
    out->bottom = std::min(image->view_y2, image->height - 1);
    return out->left <= out->right && out->top <= out->bottom;
}

void graphics_plot(int32_t px, int32_t py, uint32_t colour) {
    ImageRecord* image = current_images.destination;
    GraphicsRect view;
    if (!graphics_viewport(image, &view)) return;
    if (px < view.left || px > view.right || py < view.top || py > view.bottom) return;
    graphics_write_pixel_on(image, px, py, colour);
}

void graphics_fill_rect_on(ImageRecord* image, int32_t px1, int32_t py1, int32_t px2, int32_t py2,
                           uint32_t colour) {
    if (image == nullptr || image->is_text || image->pixels == nullptr || px1 > px2 || py1 > py2) return;
    const size_t count = static_cast<size_t>(px2 - px1 + 1);
    // Whole rows lie back to back: one run instead of one per row.
    const bool whole_rows = px1 == 0 && px2 == image->width - 1;
    const size_t run = whole_rows ? count * static_cast<size_t>(py2 - py1 + 1) : count;
    const int32_t last_row = whole_rows ? py1 : py2;
    if (image->bytes_per_pixel == 1) {
        const auto value = static_cast<uint8_t>(colour & image->color_mask);
        for (int32_t y = py1; y <= last_row; ++y) {
            fill_bytes(image->pixels + static_cast<size_t>(y) * image->width + px1, run, value);
        }
        return;
    }
    const uint32_t a = colour >> 24;
    if (image->no_blend || a == 255) {
        for (int32_t y = py1; y <= last_row; ++y) fill_words(pixel32(image, px1, y), run, colour);
        return;
    }
    if (a == 0) return;
    graphics_build_blend_tables();
    if (a == 127 || a == 128) {
        const uint32_t alpha_row = static_cast<uint32_t>(a) * 256;
        for (int32_t y = py1; y <= py2; ++y) {
            uint32_t* row = pixel32(image, px1, y);
            for (size_t i = 0; i < count; ++i) {
                const uint32_t old = row[i];
                store32(row + i, (static_cast<uint32_t>(alpha_table[alpha_row + (old >> 24)]) << 24) |
                                     blend_even_mix(old, colour));
            }
        }
        return;
    }
    // Every pixel of the box blends the same colour: the three channel results are
    // worked out once per old channel value, and the box is a lookup per channel.
    uint8_t red[256], green[256], blue[256];
    for (uint32_t d = 0; d < 256; ++d) {
        red[d] = static_cast<uint8_t>(blend_channel(a, (colour >> 16) & 0xFF, d));
        green[d] = static_cast<uint8_t>(blend_channel(a, (colour >> 8) & 0xFF, d));
        blue[d] = static_cast<uint8_t>(blend_channel(a, colour & 0xFF, d));
    }
    const uint8_t* alpha_row = alpha_table + static_cast<size_t>(a) * 256;
    for (int32_t y = py1; y <= py2; ++y) {
        uint32_t* row = pixel32(image, px1, y);
        for (size_t i = 0; i < count; ++i) {
            const uint32_t old = row[i];
            store32(row + i, (static_cast<uint32_t>(alpha_row[old >> 24]) << 24) |
                                 (static_cast<uint32_t>(red[(old >> 16) & 0xFF]) << 16) |
                                 (static_cast<uint32_t>(green[(old >> 8) & 0xFF]) << 8) | blue[old & 0xFF]);
        }
    }
}

void graphics_fill_rect(int32_t px1, int32_t py1, int32_t px2, int32_t py2, uint32_t colour) {
    graphics_fill_rect_on(current_images.destination, px1, py1, px2, py2, colour);
}

void graphics_map_point(const ImageRecord* image, float x, float y, int32_t* px, int32_t* py) {
    switch (image->coord_mode) {
    case 1:
        *px = pixel_nearest(x, image->view_origin_x);
        *py = pixel_nearest(y, image->view_origin_y);
        break;
    case 2:
        // The product and sum are single precision, as the coordinates are.
        *px = pixel_nearest(static_cast<float>(x * image->scale_x + image->offset_x), image->view_origin_x);
        *py = pixel_nearest(static_cast<float>(y * image->scale_y + image->offset_y), image->view_origin_y);
        break;
    default:
        *px = pixel_nearest(x, 0);
        *py = pixel_nearest(y, 0);
        break;
    }
}

void graphics_box_fill(float x1, float y1, float x2, float y2, uint32_t colour) {
    ImageRecord* image = current_images.destination;
    GraphicsRect view;
    if (!graphics_viewport(image, &view)) return;
    int32_t px1, py1, px2, py2;
    graphics_map_point(image, x1, y1, &px1, &py1);
    graphics_map_point(image, x2, y2, &px2, &py2);
    if (px1 > px2) std::swap(px1, px2);
    if (py1 > py2) std::swap(py1, py2);
    if (px2 < view.left || px1 > view.right || py2 < view.top || py1 > view.bottom) return;
    px1 = std::max(px1, view.left);
    py1 = std::max(py1, view.top);
    px2 = std::min(px2, view.right);
    py2 = std::min(py2, view.bottom);
    graphics_fill_rect_on(image, px1, py1, px2, py2, colour);
}
