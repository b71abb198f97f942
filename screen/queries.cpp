// Image queries, colour composition and splitting, transparency, alpha, palette copies,
// print modes and printing at pixel positions.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "display/fonts.h"
#include "errors/errors.h"
#include "graphics/graphics.h"
#include "screen/private/screen_private.h"
#include "screen/screen.h"
#include "strings/strings.h"

namespace {

// The image a query names, or null (with error 258 raised for a bad handle).
ImageRecord* query_image(int32_t handle, int32_t handle_given) {
    // While an error is pending, every query returns its empty result.
    if (error_pending()) return nullptr;
    // Without a handle the query uses the current destination.
    const int32_t n = handle_given ? image_resolve(handle) : current_images.destination_number;
    // An image number of 0 or less, or an error raised while resolving, gives null.
    if (n <= 0 || error_pending()) return nullptr;
    return image_record(n);
}

// At 32 or more bits per pixel the pixel itself holds the colour, with alpha in the top byte.
bool is_32bit(const ImageRecord* image) { return image->bits_per_pixel >= 32; }

void raise_illegal() { error_raise(kErrorIllegalFunctionCall); }

// Highest colour that names a palette entry. A text page's mask covers whole cells
// (0xFFFF), but its palette, like every palette, has 256 entries.
uint32_t palette_limit(const ImageRecord* image) { return std::min<uint32_t>(image->color_mask, 255); }

int32_t clamp_channel(int32_t v) { return std::clamp(v, 0, 255); }

void store_pixel(uint32_t* p, uint32_t v) { std::atomic_ref<uint32_t>(*p).store(v, std::memory_order_relaxed); }

uint32_t nearest_index(const ImageRecord* image, int32_t r, int32_t g, int32_t b) {
    if (image->palette == nullptr) return 0;
    // Text pages search only the first 16 entries. count is at most 256, since palette_limit caps
    // at 255.
    const int32_t count = image->is_text ? 16 : static_cast<int32_t>(palette_limit(image)) + 1;
    uint32_t entries[256];
    // Entries are copied through image_field_load, so palette_nearest_index reads a plain array.
    for (int32_t i = 0; i < count; ++i) entries[i] = image_field_load(image->palette[i]);
    return static_cast<uint32_t>(palette_nearest_index(entries, count, r, g, b));
}

// Bits of an indexed colour's palette entry; error 5 for a colour beyond the palette.
int32_t palette_channel(const ImageRecord* image, uint32_t colour, int shift) {
    // Uses the same cap as palette_limit: colour 16 on an image whose mask is 15 is refused.
    if (image->palette == nullptr || colour > palette_limit(image)) {
        raise_illegal();
        return 0;
    }
    return static_cast<int32_t>((image_field_load(image->palette[colour]) >> shift) & 0xFF);
}

int32_t colour_channel(uint32_t colour, int32_t handle, int32_t handle_given, int shift) {
    const ImageRecord* image = query_image(handle, handle_given);
    if (image == nullptr) return 0;
    // A 32-bit colour already holds its channels; an indexed one is looked up in the palette.
    if (is_32bit(image)) return static_cast<int32_t>((colour >> shift) & 0xFF);
    return palette_channel(image, colour, shift);
}

}  // namespace

int32_t image_width(int32_t handle, int32_t handle_given) {
    const ImageRecord* image = query_image(handle, handle_given);
    return image == nullptr ? 0 : image->width;
}

int32_t image_height(int32_t handle, int32_t handle_given) {
    const ImageRecord* image = query_image(handle, handle_given);
    return image == nullptr ? 0 : image->height;
}

int32_t image_pixel_size(int32_t handle, int32_t handle_given) {
    const ImageRecord* image = query_image(handle, handle_given);
    if (image == nullptr || image->is_text) return 0;
    // Reports bytes per pixel: 4 for 32-bit, 1 for every indexed depth, 0 for text.
    return is_32bit(image) ? 4 : 1;
}

int32_t image_clear_color(int32_t handle, int32_t handle_given) {
    const ImageRecord* image = query_image(handle, handle_given);
    if (image == nullptr) return 0;
    // Returns -1 on a text page and 0 on a 32-bit image, where transparency lives in each pixel's
    // alpha instead.
    if (image->is_text) return -1;
    if (is_32bit(image)) return 0;
    return static_cast<int32_t>(image->clear_color);
}

int32_t image_blend_state(int32_t handle, int32_t handle_given) {
    const ImageRecord* image = query_image(handle, handle_given);
    if (image == nullptr) return 0;
    // Returns -1 when a 32-bit image blends, and 0 when it replaces pixels or is indexed.
    return is_32bit(image) && image->no_blend == 0 ? -1 : 0;
}

uint32_t image_default_color(int32_t handle, int32_t handle_given) {
    const ImageRecord* image = query_image(handle, handle_given);
    return image == nullptr ? 0 : image->fg_color;
}

uint32_t image_background_color(int32_t handle, int32_t handle_given) {
    const ImageRecord* image = query_image(handle, handle_given);
    return image == nullptr ? 0 : image->bg_color;
}

uint32_t image_palette_color(int32_t index, int32_t handle, int32_t handle_given) {
    const ImageRecord* image = query_image(handle, handle_given);
    if (image == nullptr) return 0;
    // Any palette index from 0 to 255 is accepted, whatever the image's colour mask.
    if (image->palette == nullptr || index < 0 || index > 255) {
        raise_illegal();
        return 0;
    }
    // Entries come back with alpha forced to 255.
    return image_field_load(image->palette[index]) | 0xFF000000u;
}

int32_t image_print_mode(int32_t handle, int32_t handle_given) {
    const ImageRecord* image = query_image(handle, handle_given);
    return image == nullptr ? 0 : image->print_mode;
}

void image_set_clear_color(uint32_t colour, int32_t handle, uint32_t passed) {
    // passed is a set of flags telling which arguments were given and whether transparency is
    // being removed.
    ImageRecord* image = query_image(handle, (passed & kClearColorHandle) ? 1 : 0);
    if (image == nullptr) return;
    const bool removing = (passed & kClearColorNone) != 0;
    // Giving neither a colour nor removal is an illegal function call.
    if (!removing && !(passed & kClearColorGiven)) {
        raise_illegal();
        return;
    }
    // Text pages accept only removal, which does nothing.
    if (image->is_text) {
        if (!removing) raise_illegal();
        return;
    }
    // On a 32-bit image, every pixel whose RGB matches gets alpha 0 by storing the bare RGB.
    // Removal has nothing to undo here and is ignored.
    if (is_32bit(image)) {
        if (removing) return;
        const uint32_t rgb = colour & 0xFFFFFFu;
        auto* p = reinterpret_cast<uint32_t*>(image->pixels);
        const size_t count = static_cast<size_t>(image->width) * image->height;
        for (size_t i = 0; i < count; ++i) {
            if ((p[i] & 0xFFFFFFu) == rgb) store_pixel(p + i, rgb);
        }
        return;
    }
    // Indexed images keep one clear colour index, from 0 to 255.
    if (removing) {
        image->clear_color = kNoClearColor;
        return;
    }
    if (colour > 255) {
        raise_illegal();
        return;
    }
    image->clear_color = colour;
}

void image_set_alpha(int32_t alpha, uint32_t colour, uint32_t colour_to, int32_t handle, uint32_t passed) {
    ImageRecord* image = query_image(handle, (passed & kAlphaHandle) ? 1 : 0);
    if (image == nullptr) return;
    // Accepted only on 32-bit images without a palette, with alpha from 0 to 255.
    if (image->palette != nullptr || image->is_text || !is_32bit(image) || alpha < 0 || alpha > 255) {
        raise_illegal();
        return;
    }
    const uint32_t a = static_cast<uint32_t>(alpha) << 24;
    auto* p = reinterpret_cast<uint32_t*>(image->pixels);
    const size_t count = static_cast<size_t>(image->width) * image->height;
    const bool one = (passed & kAlphaColour) != 0;
    const bool range = one && (passed & kAlphaColourTo) != 0 && colour_to != colour;
    // With no colour given, every pixel takes the new alpha.
    if (!one) {
        for (size_t i = 0; i < count; ++i) store_pixel(p + i, (p[i] & 0xFFFFFFu) | a);
        return;
    }
    // For one colour, or a range whose ends match, only pixels equal to it in all four bytes
    // change, alpha included.
    if (!range) {
        for (size_t i = 0; i < count; ++i) {
            if (p[i] == colour) store_pixel(p + i, (p[i] & 0xFFFFFFu) | a);
        }
        return;
    }
    // Channel ranges, each pair sorted: blue, green, red, alpha.
    uint32_t low[4], high[4];
    // Example: 0xFF000000 to 0xFF202020 matches pixels with alpha 255 and each of red, green and
    // blue from 0 to 0x20.
    for (int c = 0; c < 4; ++c) {
        const uint32_t u = (colour >> (8 * c)) & 0xFF;
        const uint32_t v = (colour_to >> (8 * c)) & 0xFF;
        low[c] = std::min(u, v);
        high[c] = std::max(u, v);
    }
    for (size_t i = 0; i < count; ++i) {
        const uint32_t px = p[i];
        bool within = true;
        for (int c = 0; c < 4 && within; ++c) {
            const uint32_t v = (px >> (8 * c)) & 0xFF;
            within = v >= low[c] && v <= high[c];
        }
        if (within) store_pixel(p + i, (px & 0xFFFFFFu) | a);
    }
}

void image_copy_palette(int32_t source_handle, int32_t destination_handle, uint32_t passed) {
    if (error_pending()) return;
    // Without a source handle, the current source image supplies the palette.
    const int32_t from = (passed & kCopyPaletteSource) ? image_resolve(source_handle) : current_images.source_number;
    if (from <= 0 || error_pending()) return;
    ImageRecord* to = query_image(destination_handle, (passed & kCopyPaletteDestination) ? 1 : 0);
    if (to == nullptr) return;
    const ImageRecord* source = image_record(from);
    if (source->palette == nullptr || to->palette == nullptr) {
        raise_illegal();
        return;
    }
    // Images sharing one palette need no copy.
    if (source->palette == to->palette) return;
    // All 256 entries are copied, whatever either image's mask.
    for (int i = 0; i < 256; ++i) image_field_store(to->palette[i], image_field_load(source->palette[i]));
}

void image_set_print_mode(int32_t kind, int32_t handle, int32_t handle_given) {
    ImageRecord* image = query_image(handle, handle_given);
    if (image == nullptr) return;
    // Text pages accept only kind 1.
    if (image->is_text && kind != 1) {
        raise_illegal();
        return;
    }
    // Kinds 1, 2 and 3 set print mode 3 (both), 1 (foreground only) and 2 (background only), the
    // bits put_builtin_glyph tests. Other kinds change nothing.
    switch (kind) {
    case 1: image->print_mode = 3; break;
    case 2: image->print_mode = 1; break;
    case 3: image->print_mode = 2; break;
    default: break;
    }
}

void image_print_at(float x, float y, const BasicString* text, int32_t handle, uint32_t passed) {
    ImageRecord* image = query_image(handle, (passed & kPrintAtHandle) ? 1 : 0);
    if (image == nullptr) return;
    if (image->is_text) {
        raise_illegal();
        return;
    }
    // An empty text prints nothing and leaves the graphics cursor alone too.
    if (text == nullptr || text->length <= 0) return;
    // Relative coordinates are offsets from the last point, which is updated before anything is
    // drawn.
    if (passed & kPrintAtRelative) {
        x += image->last_x;
        y += image->last_y;
    }
    image->last_x = x;
    image->last_y = y;
    int32_t px, py;
    graphics_map_point(image, x, y, &px, &py);
    const bool unicode = (font_table.style[image->font] & kFontStyleUnicode) != 0;
    const int32_t step = unicode ? 4 : 1;
    // 64-bit, so a long run of advances cannot overflow.
    int64_t left = px;
    for (int32_t i = 0; i + step <= text->length; i += step) {
        // Characters wholly off the right edge draw nothing, and nothing after them can.
        if (left >= image->width) break;
        uint32_t code = text->text[i];
        if (unicode) std::memcpy(&code, text->text + i, 4);
        int32_t advance = 0;
        // Far left of the image a glyph is only measured, not drawn: its advance comes from the
        // fixed cell width or from print_glyph_width on the current destination.
        if (left > -65536) {
            advance = screen_draw_glyph(image, code, static_cast<int32_t>(left), py);
        } else {
            advance = font_cell_width(image->font) > 0 ? font_cell_width(image->font) : print_glyph_width(code);
        }
        left += advance;
    }
}

uint32_t color_rgb(int32_t r, int32_t g, int32_t b, int32_t handle, int32_t handle_given) {
    const ImageRecord* image = query_image(handle, handle_given);
    if (image == nullptr) return 0;
    r = clamp_channel(r);
    g = clamp_channel(g);
    b = clamp_channel(b);
    // 32-bit images get the packed colour with alpha 255.
    if (is_32bit(image)) return 0xFF000000u | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
    // Indexed images get the nearest palette index.
    return nearest_index(image, r, g, b);
}

uint32_t color_rgba(int32_t r, int32_t g, int32_t b, int32_t a, int32_t handle, int32_t handle_given) {
    const ImageRecord* image = query_image(handle, handle_given);
    if (image == nullptr) return 0;
    r = clamp_channel(r);
    g = clamp_channel(g);
    b = clamp_channel(b);
    a = clamp_channel(a);
    if (is_32bit(image)) {
        return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
    }
    // On an indexed image with a clear colour, a fully transparent colour returns that index.
    if (a == 0 && image->clear_color != kNoClearColor) return image->clear_color;
    return nearest_index(image, r, g, b);
}

int32_t color_alpha(uint32_t colour, int32_t handle, int32_t handle_given) {
    const ImageRecord* image = query_image(handle, handle_given);
    if (image == nullptr) return 0;
    if (is_32bit(image)) return static_cast<int32_t>(colour >> 24);
    // Alpha needs no palette entry, so the whole colour mask counts here (0xFFFF on a
    // text page), not only the 256 entries the channel queries read.
    if (colour > image->color_mask) {
        raise_illegal();
        return 0;
    }
    // Indexed colours are opaque except for the clear colour.
    return colour == image->clear_color ? 0 : 255;
}

int32_t color_red(uint32_t colour, int32_t handle, int32_t handle_given) {
    // Red, green and blue come from shifts 16, 8 and 0.
    return colour_channel(colour, handle, handle_given, 16);
}

int32_t color_green(uint32_t colour, int32_t handle, int32_t handle_given) {
    return colour_channel(colour, handle, handle_given, 8);
}

int32_t color_blue(uint32_t colour, int32_t handle, int32_t handle_given) {
    return colour_channel(colour, handle, handle_given, 0);
}
