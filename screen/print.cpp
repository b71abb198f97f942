// Character output: print_string with control characters, wrapping, scrolling and glyphs.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "display/fonts.h"
#include "errors/errors.h"
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "screen/private/screen_private.h"
#include "screen/screen.h"
#include "sound/sound.h"
#include "strings/strings.h"

// While nonzero, print_char_code and print_text_run draw every code as a glyph, so the codes in
// is_control_code print as characters instead of moving the cursor. print_set_control_chars sets
// it.
uint8_t print_control_chars = 0;
// Read alongside print_control_chars: if either one is nonzero, codes print literally.
uint8_t print_raw = 0;
// Renderer for loaded fonts. While it is null, glyph_render fails, so loaded-font glyphs draw
// nothing and measure 0 unless the font has a fixed cell width.
ScreenGlyphRenderer screen_glyph_renderer = nullptr;

namespace {

// print_bell sleeps this long after queuing the tone, so each bell code holds printing for a
// quarter second.
constexpr uint32_t kBellDelayMs = 250;
constexpr double kBellFrequencyHz = 783.99;
constexpr double kBellDurationSeconds = 0.2;

// Gives the byte address of a 1-based text cell, two bytes per cell. Row 2, column 3 on an
// 80-column page gives index 80 + 2 = 82, byte 164.
uint8_t* cell_at(ImageRecord* image, int32_t row, int32_t column) {
    const size_t index = static_cast<size_t>(row - 1) * image->width + static_cast<size_t>(column - 1);
    return image->pixels + index * 2;
}

// The cursor fields are 16-bit, so values are narrowed on store.
void cursor_set(ImageRecord* image, int32_t x, int32_t y) {
    image_field_store(image->cursor_x, static_cast<int16_t>(x));
    image_field_store(image->cursor_y, static_cast<int16_t>(y));
}

void cursor_set_x(ImageRecord* image, int32_t x) { image_field_store(image->cursor_x, static_cast<int16_t>(x)); }

// A nonzero wrap state marks a line held at its last column by print_printable; the next
// print_bytes with text starts a new line first.
void wrap_set(ImageRecord* image, uint8_t state) { image_field_store(image->wrap_state, state); }

// Draws a built-in glyph on a graphics image by the image's print mode; double-width
// fonts draw every pixel twice across.
void put_builtin_glyph(ImageRecord* image, uint8_t code, int32_t x0, int32_t y0) {
    // Null means the font has no built-in glyph for the code, and nothing is drawn.
    const uint8_t* glyph = font_builtin_glyph(image->font, code);
    if (glyph == nullptr) return;
    const int32_t rows = font_cell_height(image->font);
    // Fonts 16 or more pixels wide use the same 8-column glyph with each column drawn twice:
    // column 3 covers pixels x0 + 6 and x0 + 7.
    const int32_t repeat = font_cell_width(image->font) >= 16 ? 2 : 1;
    const uint32_t fg = image->fg_color;
    const uint32_t bg = image->bg_color;
    const uint8_t mode = image->print_mode;
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t py = y0 + r;
        if (py < 0 || py >= image->height) continue;
        // The glyph holds one byte per pixel, 8 per row.
        for (int32_t c = 0; c < 8; ++c) {
            const bool on = glyph[r * 8 + c] != 0;
            // Print mode bit 1 draws set pixels in the foreground and bit 2 draws clear pixels in
            // the background. Mode 3 draws both, as image_set_print_mode sets it.
            if (on && !(mode & 1)) continue;
            if (!on && !(mode & 2)) continue;
            for (int32_t k = 0; k < repeat; ++k) {
                const int32_t px = x0 + c * repeat + k;
                if (px < 0 || px >= image->width) continue;
                graphics_write_pixel_on(image, px, py, on ? fg : bg);
            }
        }
    }
}

// Loaded fonts render solid on indexed images, on 32-bit images without blending and
// for fonts that ask for it; otherwise with 256 coverage levels.
bool glyph_solid(const ImageRecord* image) {
    return image->bits_per_pixel < 32 || image->no_blend || (font_table.style[image->font] & kFontStyleDontBlend);
}

bool glyph_render(const ImageRecord* image, uint32_t code, GlyphBitmap& glyph) {
    // Built-in fonts never go through the renderer; put_builtin_glyph draws them.
    if (screen_glyph_renderer == nullptr || font_is_builtin(image->font)) return false;
    if (!screen_glyph_renderer(image->font, code, glyph_solid(image), glyph)) return false;
    // Rejects an empty bitmap, or one whose coverage holds fewer than width × height bytes, so
    // put_loaded_glyph can index every row it reads.
    return glyph.width > 0 && glyph.height > 0 &&
           glyph.coverage.size() >= static_cast<size_t>(glyph.width) * static_cast<size_t>(glyph.height);
}

// Returns the byte of a packed colour at a bit shift: 16 for red, 8 for green, 0 for blue, the
// same shifts color_red, color_green and color_blue use.
uint32_t channel(uint32_t colour, int shift) { return (colour >> shift) & 0xFF; }

// One pixel of a coverage-rendered glyph by the print mode (32-bit images).
void put_coverage_pixel(ImageRecord* image, int32_t px, int32_t py, uint32_t q, uint32_t fg, uint32_t bg) {
    const uint8_t mode = image->print_mode;
    // These are the alpha bytes of the foreground and background colours.
    const uint32_t fa = fg >> 24;
    const uint32_t ba = bg >> 24;
    // Foreground only: uncovered pixels (q 0) are left alone, and the others take the foreground
    // colour with its alpha scaled by coverage. q 128 with foreground alpha 255 gives 128 × 256 /
    // 256 = 128.
    if (mode == 1) {
        if (q == 0) return;
        graphics_write_pixel_on(image, px, py, (fg & 0xFFFFFF) | ((q * (fa + 1) / 256) << 24));
        return;
    }
    // Background only, the mirror case: full-coverage pixels are skipped and the background alpha
    // is scaled by 255 - q.
    if (mode == 2) {
        if (q == 255) return;
        graphics_write_pixel_on(image, px, py, (bg & 0xFFFFFF) | ((((ba + 1) * (255 - q)) / 256) << 24));
        return;
    }
    // Both: v is 0 at full coverage and 1 at none. Alpha runs linearly from fg alpha to bg alpha.
    // The colour mix k is v weighted by ba / fa and capped at 1, so a transparent background keeps
    // the pure foreground colour and only fades alpha: q 64 with fa 255 gives v ≈ 0.749 and alpha
    // ≈ 64.
    const double v = static_cast<double>(255 - q) / 255.0;
    const double alpha = fa + (static_cast<double>(ba) - fa) * v;
    // Dividing by a zero fg alpha is avoided; the large ratio instead takes k to 1 whenever v is
    // not 0, which gives the background colour.
    const double ratio = fa == 0 ? 100000.0 : static_cast<double>(ba) / fa;
    double k = v * ratio;
    if (k > 1.0) k = 1.0;
    uint32_t colour = static_cast<uint32_t>(std::lround(alpha)) << 24;
    // Shifts 0, 8 and 16 cover the three colour bytes; alpha was set above.
    for (int shift = 0; shift <= 16; shift += 8) {
        const double f = channel(fg, shift);
        const double b = channel(bg, shift);
        colour |= static_cast<uint32_t>(std::lround(f + (b - f) * k)) << shift;
    }
    graphics_write_pixel_on(image, px, py, colour);
}

void put_loaded_glyph(ImageRecord* image, const GlyphBitmap& glyph, int32_t x0, int32_t y0) {
    const int32_t font_height = font_table.height[image->font];
    const int32_t fixed = font_table.width[image->font];
    // Fixed-width fonts clip the bitmap to the font width; proportional fonts (width 0) use the
    // whole bitmap width.
    const int32_t columns = std::min(fixed > 0 ? fixed : glyph.width, glyph.width);
    // Row 0 of the coverage bitmap is skipped. Rows come from row 1 onward, capped at the font
    // height, so a bitmap of height h gives at most h - 1 drawn rows.
    const int32_t rows = std::min(font_height, glyph.height - 1);
    const bool solid = glyph_solid(image);
    const uint32_t fg = image->fg_color;
    const uint32_t bg = image->bg_color;
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t py = y0 + r;
        if (py < 0 || py >= image->height) continue;
        // Row r of the cell reads coverage row r + 1.
        const uint8_t* line = glyph.coverage.data() + static_cast<size_t>(r + 1) * glyph.width;
        for (int32_t c = 0; c < columns; ++c) {
            const int32_t px = x0 + c;
            if (px < 0 || px >= image->width) continue;
            const uint32_t q = line[c];
            // Solid output treats any nonzero coverage as set and uses the same print-mode bits as
            // built-in glyphs.
            if (solid) {
                const bool on = q != 0;
                if (on && (image->print_mode & 1)) graphics_write_pixel_on(image, px, py, fg);
                if (!on && (image->print_mode & 2)) graphics_write_pixel_on(image, px, py, bg);
            } else {
                put_coverage_pixel(image, px, py, q, fg, bg);
            }
        }
    }
}

// Top-left pixel of the cursor's character cell on a graphics image.
void cursor_pixel(const ImageRecord* image, int32_t& x0, int32_t& y0) {
    const int32_t fw = font_cell_width(image->font);
    // With a fixed cell width the cursor counts cells; with a proportional font, cursor_x - 1 is
    // the pixel column itself. Width 8 and cursor_x 3 give x0 16.
    x0 = fw > 0 ? (image->cursor_x - 1) * fw : image->cursor_x - 1;
    y0 = (image->cursor_y - 1) * image_font_height(image);
}

int32_t glyph_width_on(const ImageRecord* image, uint32_t code) {
    const int32_t fixed = font_cell_width(image->font);
    if (fixed > 0) return fixed;
    GlyphBitmap glyph;
    // A code the renderer cannot draw measures 0.
    return glyph_render(image, code, glyph) ? glyph.width : 0;
}

void print_char_code(ImageRecord*& d, uint32_t code, bool last, int32_t end_line, bool& ended_by_wrap);

}  // namespace

// ---------------------------------------------------------------------------------------
// Cell moves and row fills shared with CLS and the text window
// ---------------------------------------------------------------------------------------

namespace {

// A 64-bit word holds four 2-byte cells.
constexpr size_t kCellsPerWord = 4;

// Checks for an 8-byte boundary, which std::atomic_ref needs for the word accesses below.
bool word_aligned(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 7) == 0; }

// A relaxed atomic access keeps each 8-byte load whole but orders nothing else.
uint64_t word_load(const uint8_t* p) {
    return std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(const_cast<uint8_t*>(p)))
        .load(std::memory_order_relaxed);
}

void word_store(uint8_t* p, uint64_t value) {
    std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(p)).store(value, std::memory_order_relaxed);
}

}  // namespace

// Counts are in cells, not bytes. to and from may overlap in either direction, as with memmove.
void screen_cells_move(uint8_t* to, const uint8_t* from, size_t cells) {
    if (to == from || cells == 0) return;
    // Words only when both ends lie alike within a word; the cells before the first
    // whole word and after the last go one at a time.
    const size_t head = ((to - from) & 7) == 0
                            ? std::min(cells, ((8 - (reinterpret_cast<uintptr_t>(to) & 7)) & 7) / 2)
                            : cells;
    // Example: to and from both at offset 2 within a word give head (8 - 2) / 2 = 3 cells; 19
    // cells then leave 4 words and tail_start 19. With differing offsets head is all the cells, so
    // words is 0 and every cell goes singly.
    const size_t words = (cells - head) / kCellsPerWord;
    const size_t tail_start = head + words * kCellsPerWord;
    // The words go four at a time, each four loaded before any is stored: a store then
    // only lands on words already read, whatever the distance of the move, and the loop
    // keeps up with the two stores a cycle the machine can retire.
    uint8_t* to_words = to + head * 2;
    const uint8_t* from_words = from + head * 2;
    // Destination below source: copying forwards never overwrites a source cell before it is read.
    if (to < from) {
        for (size_t i = 0; i < head; ++i) screen_cell_store(to + i * 2, screen_cell_load(from + i * 2));
        size_t w = 0;
        for (; w + 4 <= words; w += 4) {
            const uint64_t a = word_load(from_words + w * 8), b = word_load(from_words + w * 8 + 8);
            const uint64_t c = word_load(from_words + w * 8 + 16), d = word_load(from_words + w * 8 + 24);
            word_store(to_words + w * 8, a);
            word_store(to_words + w * 8 + 8, b);
            word_store(to_words + w * 8 + 16, c);
            word_store(to_words + w * 8 + 24, d);
        }
        for (; w < words; ++w) word_store(to_words + w * 8, word_load(from_words + w * 8));
        for (size_t i = tail_start; i < cells; ++i) screen_cell_store(to + i * 2, screen_cell_load(from + i * 2));
    } else {
        // Moving up in memory over itself: from the end backwards.
        for (size_t i = cells; i > tail_start; --i) {
            screen_cell_store(to + (i - 1) * 2, screen_cell_load(from + (i - 1) * 2));
        }
        // w counts the words still to move, taken from the end.
        size_t w = words;
        for (; w >= 4; w -= 4) {
            const uint64_t d = word_load(from_words + w * 8 - 8), c = word_load(from_words + w * 8 - 16);
            const uint64_t b = word_load(from_words + w * 8 - 24), a = word_load(from_words + w * 8 - 32);
            word_store(to_words + w * 8 - 8, d);
            word_store(to_words + w * 8 - 16, c);
            word_store(to_words + w * 8 - 24, b);
            word_store(to_words + w * 8 - 32, a);
        }
        for (; w > 0; --w) word_store(to_words + w * 8 - 8, word_load(from_words + w * 8 - 8));
        for (size_t i = head; i > 0; --i) screen_cell_store(to + (i - 1) * 2, screen_cell_load(from + (i - 1) * 2));
    }
}

void screen_cells_fill(uint8_t* to, size_t cells, uint16_t value) {
    size_t i = 0;
    // Single cells go until the pointer reaches an 8-byte boundary; if it never does within the
    // count, every cell goes singly.
    for (; i < cells && !word_aligned(to + i * 2); ++i) screen_cell_store(to + i * 2, value);
    // Repeats the 16-bit cell in all four lanes: 0x0720 becomes 0x0720072007200720.
    const uint64_t word = value * 0x0001000100010001ull;
    for (; i + kCellsPerWord <= cells; i += kCellsPerWord) word_store(to + i * 2, word);
    for (; i < cells; ++i) screen_cell_store(to + i * 2, value);
}

void screen_fill_text_rows(ImageRecord* image, int32_t first_row, int32_t last_row, uint16_t cell) {
    // Rows are clamped to the page; an empty range, or one wholly outside the page, fills nothing.
    if (first_row < 1) first_row = 1;
    if (last_row > image->height) last_row = image->height;
    if (first_row > last_row) return;
    // The rows are contiguous: one fill.
    screen_cells_fill(cell_at(image, first_row, 1), static_cast<size_t>(last_row - first_row + 1) * image->width, cell);
}

void screen_fill_graphics_rows(ImageRecord* image, int32_t first_row, int32_t last_row, uint32_t colour) {
    // Text row n covers pixel rows (n - 1) × fh to n × fh - 1. Rows 2 to 3 with fh 16 cover y 16
    // to 47, clamped to the image.
    const int32_t fh = image_font_height(image);
    int32_t y1 = (first_row - 1) * fh;
    int32_t y2 = last_row * fh - 1;
    if (y1 < 0) y1 = 0;
    if (y2 >= image->height) y2 = image->height - 1;
    if (y1 > y2) return;
    const uint8_t saved = image->no_blend;
    // Set so that a 32-bit fill replaces pixels instead of blending; the saved value is restored
    // after.
    image->no_blend = 1;
    graphics_fill_rect_on(image, 0, y1, image->width - 1, y2, colour);
    image->no_blend = saved;
}

// ---------------------------------------------------------------------------------------
// Output
// ---------------------------------------------------------------------------------------

void print_newline() {
    // Nothing prints while an error is pending.
    if (error_pending()) return;
    ImageRecord* d = current_images.destination;
    if (d == nullptr) return;
    const int32_t y = d->cursor_y + 1;
    // Inside the text window the cursor only moves to column 1 of the next row; past its bottom
    // the window scrolls.
    if (y <= d->view_bottom) {
        cursor_set(d, 1, y);
        return;
    }
    const int32_t rows = image_text_rows(d);
    // The window is clamped to the rows the image holds.
    const int32_t top = d->view_top < 1 ? 1 : d->view_top;
    const int32_t bottom = d->view_bottom > rows ? rows : d->view_bottom;
    // Scrolling moves rows top + 1 to bottom up one row. A window of rows 1 to 25 on 80 columns
    // moves 24 × 80 = 1920 cells, then row 25 is blanked with spaces in the current colours.
    if (top <= bottom) {
        if (d->is_text) {
            // One overlapping move of the window.
            screen_cells_move(cell_at(d, top, 1), cell_at(d, top + 1, 1), static_cast<size_t>(bottom - top) * d->width);
            screen_fill_text_rows(d, bottom, bottom, screen_cell_value(32, d->fg_color, d->bg_color));
        } else {
            const int32_t fh = image_font_height(d);
            const size_t row_bytes = static_cast<size_t>(d->width) * d->bytes_per_pixel;
            uint8_t* to = d->pixels + static_cast<size_t>(top - 1) * fh * row_bytes;
            const size_t bytes = static_cast<size_t>(bottom - top) * fh * row_bytes;
            // Each text row is fh pixel rows here; memmove handles the overlap.
            std::memmove(to, to + fh * row_bytes, bytes);
            // The freed bottom row takes the background colour.
            screen_fill_graphics_rows(d, bottom, bottom, d->bg_color);
        }
    }
    // An image smaller than one text row has no window; the cursor stays on row 1.
    cursor_set(d, 1, bottom >= 1 ? bottom : 1);
}

void print_put_char(uint32_t code) {
    if (error_pending()) return;
    ImageRecord* d = current_images.destination;
    if (d == nullptr) return;
    if (d->is_text) {
        // A cursor outside the page stores nothing.
        if (d->cursor_y < 1 || d->cursor_y > d->height || d->cursor_x < 1 || d->cursor_x > d->width) return;
        screen_cell_store(cell_at(d, d->cursor_y, d->cursor_x),
                          screen_cell_value(static_cast<uint8_t>(code), d->fg_color, d->bg_color));
        return;
    }
    int32_t x0, y0;
    cursor_pixel(d, x0, y0);
    if (font_is_builtin(d->font)) {
        put_builtin_glyph(d, static_cast<uint8_t>(code), x0, y0);
        return;
    }
    GlyphBitmap glyph;
    if (glyph_render(d, code, glyph)) put_loaded_glyph(d, glyph, x0, y0);  // nothing for an unrenderable glyph
}

int32_t screen_draw_glyph(ImageRecord* image, uint32_t code, int32_t x0, int32_t y0) {
    // Text images draw nothing and return an advance of 0.
    if (image == nullptr || image->is_text) return 0;
    if (font_is_builtin(image->font)) {
        put_builtin_glyph(image, static_cast<uint8_t>(code), x0, y0);
        return font_cell_width(image->font);
    }
    const int32_t fixed = font_cell_width(image->font);
    GlyphBitmap glyph;
    // An unrenderable loaded glyph still advances by the fixed width, which is 0 for a
    // proportional font.
    if (!glyph_render(image, code, glyph)) return fixed;
    put_loaded_glyph(image, glyph, x0, y0);
    return fixed > 0 ? fixed : glyph.width;
}

// Measures on the current destination image.
int32_t print_glyph_width(uint32_t code) {
    const ImageRecord* d = current_images.destination;
    if (d == nullptr) return 0;
    return glyph_width_on(d, code);
}

namespace {

// Pixel width of bytes printed on an image in its font.
int32_t print_text_width_on(const ImageRecord* image, const uint8_t* text, int32_t length) {
    const int32_t fixed = font_cell_width(image->font);
    if (fixed > 0) return length * fixed;
    const bool unicode = (font_table.style[image->font] & kFontStyleUnicode) != 0;
    // Unicode fonts take each code from 4 bytes in native byte order. A trailing group shorter
    // than 4 bytes is ignored, so 10 bytes give 2 codes.
    const int32_t step = unicode ? 4 : 1;
    int32_t total = 0;
    for (int32_t i = 0; i + step <= length; i += step) {
        uint32_t code = text[i];
        if (unicode) std::memcpy(&code, text + i, 4);
        total += glyph_width_on(image, code);
    }
    return total;
}

}  // namespace

int32_t print_text_width(const BasicString* text, int32_t handle, int32_t handle_given) {
    if (error_pending()) return 0;
    // Without a handle the current destination is measured; an image number of 0 measures nothing.
    const int32_t n = handle_given ? image_resolve(handle) : current_images.destination_number;
    if (n == 0) return 0;
    const ImageRecord* image = image_record(n);
    // Text pages have no pixel width, so this is an illegal function call.
    if (image->is_text) {
        error_raise(kErrorIllegalFunctionCall);
        return 0;
    }
    if (text == nullptr || text->length <= 0) return 0;
    return print_text_width_on(image, text->text, text->length);
}

// Only mode 2 turns control-character mode on; any other value turns it off.
void print_set_control_chars(int32_t mode) { print_control_chars = mode == 2 ? 1 : 0; }

namespace {

// Step for one printable character: draw, advance, and wrap or hold at the right edge.
void print_printable(ImageRecord* d, uint32_t code, bool last, int32_t end_line, bool& ended_by_wrap) {
    // image_font_width 0 marks a proportional font. A fixed font advances the cursor by one cell.
    const bool fixed = image_font_width(d) != 0;
    int32_t w = 1;
    if (fixed) {
        print_put_char(code);
    } else {
        // Rendered once, both for its width and for drawing.
        GlyphBitmap glyph;
        const bool rendered = glyph_render(d, code, glyph);
        w = rendered ? glyph.width : 0;
        // A proportional glyph that would pass the right edge starts a new line before it is
        // drawn, so it is never split.
        if (d->cursor_x + w > d->width) print_newline();
        if (rendered) {
            int32_t x0, y0;
            cursor_pixel(d, x0, y0);
            put_loaded_glyph(d, glyph, x0, y0);
        }
    }
    // cursor_x counts cells for fixed fonts and pixels for proportional ones.
    cursor_set_x(d, d->cursor_x + w);
    if (!d->is_text) {
        const int32_t fw = font_cell_width(d->font);
        const int32_t cw = fw > 0 ? fw : 1;
        // Wraps once the next cell would not fit. With width 640 and cell 8, cursor_x 81 gives 8 ×
        // 80 = 640 > 632, while cursor_x 80 (pixels 632 to 639) still fits. Proportional fonts use
        // cw 1, so the test becomes cursor_x > width.
        if (d->width - cw < cw * (d->cursor_x - 1)) {
            // Wraps at once unless this is the last character of a print that does not end the
            // line. In that case the cursor is held on the last column with the wrap state set,
            // and print_bytes starts the new line only if more text follows.
            if (end_line || !last) {
                print_newline();
                ended_by_wrap = true;
            } else {
                // The last column is width / cw, which is 80 for 640 / 8.
                cursor_set_x(d, d->width / cw);
                wrap_set(d, 1);
                ended_by_wrap = false;
            }
            return;
        }
    } else if (d->cursor_x > d->width) {
        if (end_line || !last) {
            print_newline();
            ended_by_wrap = true;
        } else {
            // Steps back onto the last column of the page.
            cursor_set_x(d, d->cursor_x - 1);
            wrap_set(d, 1);
            ended_by_wrap = false;
        }
        return;
    }
    ended_by_wrap = false;
}

void print_tab(ImageRecord* d, bool last, int32_t end_line, bool& ended_by_wrap) {
    if (image_font_width(d) != 0) {
        // Spaces up to the next column after a multiple of 8; a tab that wraps goes on
        // on the next row. It ends early only where it could never reach a stop: held
        // on the last column it would print on the same cell for ever, and a row
        // narrower than 8 columns has no stop at all.
        const bool has_stop = image_text_columns(d) >= 8;
        // Printing stops after a space at a column that is a multiple of 8. From column 3, spaces
        // fill columns 3 to 8 and the cursor ends on 9.
        for (;;) {
            const int32_t column = d->cursor_x;
            print_printable(d, 32, last, end_line, ended_by_wrap);
            // A set wrap_state means the row ended held at its last column.
            if (column % 8 == 0 || d->wrap_state != 0 || (ended_by_wrap && !has_stop) || error_pending()) break;
        }
        return;
    }
    const int32_t fh = image_font_height(d);
    const int32_t x = d->cursor_x - 1;
    // Proportional fonts put tab stops every 64 pixels, always strictly to the right: x 100 gives
    // t 128, and x 128 gives 192.
    const int32_t t = (x / 64 + 1) * 64;
    const int32_t y1 = (d->cursor_y - 1) * fh;
    const int32_t y2 = d->cursor_y * fh - 1;
    // The blank fill is skipped for a row that is not wholly on the image.
    const bool row_inside = y1 >= 0 && y2 < d->height && x >= 0;
    if (t < d->width) {
        if (row_inside && x <= t - 1) graphics_fill_rect_on(d, x, y1, t - 1, y2, d->bg_color);
        // cursor_x - 1 is the pixel column, so the next character starts at pixel t.
        cursor_set_x(d, t + 1);
        ended_by_wrap = false;
    } else {
        // With no stop left on the row, it is blanked to the edge and a new line starts. This
        // counts as a wrap, so print_bytes adds no second newline.
        if (row_inside && x < d->width) graphics_fill_rect_on(d, x, y1, d->width - 1, y2, d->bg_color);
        print_newline();
        ended_by_wrap = true;
    }
}

void print_bell() {
    // The tone of BEEP, queued without waiting for it.
    sound_queue_tone(kBellFrequencyHz, kBellDurationSeconds, false);
    platform_sleep_ms(kBellDelayMs);
}

// d is a reference because it is reloaded after CLS (code 12), and the caller keeps using the
// reloaded image.
void print_char_code(ImageRecord*& d, uint32_t code, bool last, int32_t end_line, bool& ended_by_wrap) {
    // In control-character or raw mode every code prints as a character.
    if (print_control_chars || print_raw) {
        print_printable(d, code, last, end_line, ended_by_wrap);
        return;
    }
    const int32_t columns = image_text_columns(d);
    const int32_t x = d->cursor_x;
    const int32_t y = d->cursor_y;
    switch (code) {
    // 28 moves right, wrapping to column 1 of the next row; on the last column of the window's
    // bottom row it stays put.
    case 28:
        if (y < d->view_bottom || x < columns) {
            if (x + 1 > columns) {
                cursor_set(d, 1, y + 1);
            } else {
                cursor_set_x(d, x + 1);
            }
        }
        break;
    // 29 moves left, wrapping to the last column of the row above. It stays put at column 1 of the
    // window's top row and at column 1 below the window.
    case 29:
        if ((y != d->view_top && y <= d->view_bottom) || x != 1) {
            if (x - 1 < 1) {
                // Never above the first row of the page.
                if (y > 1) cursor_set(d, columns, y - 1);
            } else {
                cursor_set_x(d, x - 1);
            }
        }
        break;
    // 30 and 31 move up and down only within the window rows view_top to view_bottom.
    case 30:
        if (d->view_top < y && y <= d->view_bottom) cursor_set(d, x, y - 1);
        break;
    case 31:
        if (d->view_top <= y && y < d->view_bottom) cursor_set(d, x, y + 1);
        break;
    case 12:
        screen_cls(0, 0, 0);
        d = current_images.destination;
        break;
    case 11:
        // 11 sends the cursor to column 1 of the window's top row.
        cursor_set(d, 1, d->view_top);
        break;
    case 9:
        print_tab(d, last, end_line, ended_by_wrap);
        return;
    case 7:
        print_bell();
        break;
    // 10 and 13 both start a new line. That newline is not a wrap, so the end-of-print newline is
    // still added.
    case 10:
    case 13:
        print_newline();
        break;
    default:
        print_printable(d, code, last, end_line, ended_by_wrap);
        return;
    }
    // Control codes never report a wrap to the caller.
    ended_by_wrap = false;
}

// Codes that act instead of printing while the control-character mode is off.
constexpr bool is_control_code(uint8_t code) {
    switch (code) {
    case 7: case 9: case 10: case 11: case 12: case 13: case 28: case 29: case 30: case 31: return true;
    default: return false;
    }
}

// Built at compile time from is_control_code, so the run loop tests a byte with one lookup.
constexpr std::array<bool, 256> kControlCodes = [] {
    std::array<bool, 256> table{};
    for (int code = 0; code < 256; ++code) table[code] = is_control_code(static_cast<uint8_t>(code));
    return table;
}();

// Prints the leading printable characters of text that land before the last column of
// a text page in one pass: the cells, then the cursor once. These characters neither
// wrap nor scroll, so the result is the one of printing them one by one. Returns how
// many were printed (0 when the next character needs the general path).
int32_t print_text_run(ImageRecord* d, const uint8_t* text, int32_t length) {
    const int32_t x = d->cursor_x;
    const int32_t y = d->cursor_y;
    // Runs only on a text page, with the cursor on the page and before the last column, in a
    // fixed-width font.
    if (!d->is_text || y < 1 || y > d->height || x < 1 || x >= d->width || image_font_width(d) == 0) return 0;
    // Covers characters at columns x to width - 1: width 80 and x 75 leave room 5. The last column
    // is left to print_printable, which handles the wrap.
    const int32_t room = std::min(length, d->width - x);
    const bool literal = print_control_chars || print_raw;
    // Holds the attribute in the high byte with character 0, so each cell is the attribute ORed
    // with its byte.
    const uint16_t attribute = static_cast<uint16_t>(screen_cell_value(0, d->fg_color, d->bg_color));
    uint8_t* cell = cell_at(d, y, x);
    int32_t n = 0;
    for (; n < room; ++n) {
        const uint8_t code = text[n];
        // Outside literal mode the run stops at the first control code.
        if (!literal && kControlCodes[code]) break;
        screen_cell_store(cell + n * 2, static_cast<uint16_t>(attribute | code));
    }
    if (n > 0) cursor_set_x(d, x + n);
    return n;
}

}  // namespace

void print_bytes(const uint8_t* text, int32_t length, int32_t end_line) {
    if (error_pending()) return;
    ImageRecord* d = current_images.destination;
    if (d == nullptr) return;
    if (length < 0) length = 0;
    // A console destination writes the raw bytes and a plain newline to stdout, with no cursor or
    // wrapping.
    if (d->is_console) {
        if (length > 0) std::fwrite(text, 1, static_cast<size_t>(length), stdout);
        if (end_line) std::fputc('\n', stdout);
        std::fflush(stdout);
        return;
    }
    // On a held line, any text starts on a new line first. An empty print with end_line only drops
    // the hold, and the final newline below moves off the row.
    if (d->wrap_state != 0) {
        if (length > 0) {
            wrap_set(d, 0);
            print_newline();
        } else if (end_line) {
            wrap_set(d, 0);
        }
    }
    bool ended_by_wrap = false;
    const bool unicode = (font_table.style[d->font] & kFontStyleUnicode) != 0;
    const int32_t step = unicode ? 4 : 1;
    // The loop stops at the first error raised while printing.
    for (int32_t i = 0; i + step <= length && !error_pending(); i += step) {
        if (!unicode) {
            const int32_t run = print_text_run(d, text + i, length - i);
            if (run > 0) {
                ended_by_wrap = false;
                // Once the loop adds step, i lands just past the run.
                i += run - step;
                continue;
            }
        }
        uint32_t code = text[i];
        if (unicode) std::memcpy(&code, text + i, 4);
        // True for the final whole code of the text.
        const bool last = i + step + step > length;
        print_char_code(d, code, last, end_line, ended_by_wrap);
    }
    // A line that has just wrapped is not ended a second time.
    if (end_line && !ended_by_wrap) print_newline();
}

void print_string(const BasicString* text, int32_t end_line) {
    // A null string prints as empty text, which can still end the line.
    if (text == nullptr) {
        print_bytes(nullptr, 0, end_line);
        return;
    }
    print_bytes(text->text, text->length, end_line);
}

void print_make_fit_bytes(const uint8_t* text, int32_t length) {
    if (error_pending()) return;
    ImageRecord* d = current_images.destination;
    // Does nothing at column 1, where a new line gains no room, or while a line is held, where
    // print_bytes starts one anyway.
    if (d == nullptr || d->wrap_state != 0 || d->cursor_x == 1) return;
    if (d->is_text) {
        // With width 80 and cursor_x 75, 6 characters end at column 80 and fit; 7 need a new line.
        if (d->cursor_x + length - 1 <= d->width) return;
    } else {
        const int32_t fw = font_cell_width(d->font);
        const int32_t cw = fw > 0 ? fw : 1;
        const int32_t text_width = print_text_width_on(d, text, length);
        // Graphics images measure in pixels; for a proportional font cw is 1 and cursor_x - 1 is
        // the pixel column.
        if ((d->cursor_x - 1) * cw + text_width <= d->width) return;
    }
    print_newline();
}

void print_make_fit(const BasicString* text) {
    if (text == nullptr) {
        print_make_fit_bytes(nullptr, 0);
        return;
    }
    print_make_fit_bytes(text->text, text->length);
}
