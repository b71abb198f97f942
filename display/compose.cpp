// Frame composition into a 32-bit pixel buffer: text cells, cursor, blink, graphics pages.
#include "display/private/compose.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "display/fonts.h"
#include "screen/screen.h"

namespace {

// The program thread writes cells, pixels and palette entries while a frame reads
// them; relaxed atomic reads keep that a benign, well-defined race.
uint16_t load_cell(const uint8_t* cell) {
    // Reads a cell's two bytes as one relaxed 16-bit load; the caller takes the low byte as the
    // character code and the high byte as the attribute.
    return std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t*>(const_cast<uint8_t*>(cell)))
        .load(std::memory_order_relaxed);
}
uint8_t load_byte(const uint8_t* p) {
    return std::atomic_ref<uint8_t>(*const_cast<uint8_t*>(p)).load(std::memory_order_relaxed);
}
uint32_t load_word(const uint32_t* p) {
    return std::atomic_ref<uint32_t>(*const_cast<uint32_t*>(p)).load(std::memory_order_relaxed);
}
uint32_t load_pixel32(const uint8_t* p) {
    return load_word(reinterpret_cast<const uint32_t*>(p));
}

// Snapshots all 256 entries so a frame uses one consistent palette; a null palette yields 256
// zeros, which still compare equal from frame to frame.
void load_palette(const uint32_t* palette, std::array<uint32_t, 256>& out) {
    for (size_t i = 0; i < out.size(); ++i) out[i] = palette ? load_word(palette + i) : 0;
}

// These bounds size the scratch glyph buffer in display_compose_text (64 x 256 = 16384 bytes);
// fonts with larger cells are refused there before any glyph is rendered.
constexpr int32_t kMaxCellWidth = 64;
constexpr int32_t kMaxCellHeight = 256;

// Glyph of a loaded font's character as cell_width x cell_height bytes (nonzero = glyph
// pixel); built-in glyphs are read in place by the caller.
bool display_glyph(int32_t font, uint8_t code, int32_t cell_width, int32_t cell_height, uint8_t* out) {
    // False leaves the cell unrecorded in the caller, so it is tried again on the next frame.
    if (!font_is_loaded(font)) return false;
    // Cells hold code page 437 characters, also on a page whose face takes code points.
    const bool unicode = (font_table.style[font] & kFontStyleUnicode) != 0;
    GlyphBitmap glyph;
    if (!font_render_glyph(font, unicode ? Cp437ToUnicode[code] : code, true, glyph)) return false;
    for (int32_t y = 0; y < cell_height; ++y) {
        const int32_t sy = y + 1;  // the rendered line starts one row above the cell
        for (int32_t x = 0; x < cell_width; ++x) {
            // Pixels past the rendered bitmap become background: with a 16-row glyph and a 16-row
            // cell, cell row 15 reads source row 16, which is outside, so it stays blank.
            const bool inside = sy < glyph.height && x < glyph.width;
            out[y * cell_width + x] = inside ? glyph.coverage[static_cast<size_t>(sy) * glyph.width + x] : 0;
        }
    }
    return true;
}

// Clips to the target: x0 = -3, w = 10 on a 100-wide target gives x1 = 7 and x0 = 0, so 7 pixels
// are filled.
void fill_rect(const DisplayTarget& target, int32_t x0, int32_t y0, int32_t w, int32_t h, uint32_t colour) {
    const int32_t x1 = std::min(x0 + w, target.width);
    const int32_t y1 = std::min(y0 + h, target.height);
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    for (int32_t y = y0; y < y1; ++y) {
        std::fill(target.pixels + static_cast<size_t>(y) * target.width + x0,
                  target.pixels + static_cast<size_t>(y) * target.width + x1, colour);
    }
}

// Writes one source pixel as a scale_x x scale_y block.
inline void put_scaled(const DisplayTarget& target, int32_t x, int32_t y, int32_t sx, int32_t sy, uint32_t colour) {
    // Clipping is per pixel, so a block partly off the target is drawn only where it lands inside;
    // text cells that cross the edge use this with a 1 x 1 block.
    for (int32_t dy = 0; dy < sy; ++dy) {
        const int32_t ty = y + dy;
        if (ty < 0 || ty >= target.height) continue;
        uint32_t* row = target.pixels + static_cast<size_t>(ty) * target.width;
        for (int32_t dx = 0; dx < sx; ++dx) {
            const int32_t tx = x + dx;
            if (tx >= 0 && tx < target.width) row[tx] = colour;
        }
    }
}

// A cell drawn from built-in glyph rows (8 bytes a row, 0 = background): 8 pixels a
// row, or 16 when every pixel is doubled across. No branch per pixel: the glyph bytes
// become all-ones masks that pick the foreground or the background word.
#if defined(__SSE2__)
inline __m128i pick(__m128i background_mask, __m128i fg, __m128i bg) {
    // Background lanes are all ones and take bg; glyph lanes are all zeros and take fg.
    return _mm_or_si128(_mm_and_si128(background_mask, bg), _mm_andnot_si128(background_mask, fg));
}

// Widens byte masks 0..7 of `mask` to eight 32-bit pixels stored at out.
inline void store_eight(uint32_t* out, __m128i mask, __m128i fg, __m128i bg) {
    // Unpacking a byte with itself, first to 16 and then to 32 bits, turns a 0xFF mask byte into
    // 0xFFFFFFFF; the low half covers pixels 0..3 and the high half pixels 4..7.
    const __m128i words = _mm_unpacklo_epi8(mask, mask);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pick(_mm_unpacklo_epi16(words, words), fg, bg));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), pick(_mm_unpackhi_epi16(words, words), fg, bg));
}

void draw_builtin_cell(uint32_t* out, size_t pitch, const uint8_t* glyph_rows, int32_t rows, bool doubled,
                       uint32_t fg, uint32_t bg) {
    const __m128i fg4 = _mm_set1_epi32(static_cast<int32_t>(fg));
    const __m128i bg4 = _mm_set1_epi32(static_cast<int32_t>(bg));
    const __m128i zero = _mm_setzero_si128();
    for (int32_t y = 0; y < rows; ++y, out += pitch, glyph_rows += 8) {
        // Loads exactly the 8 glyph bytes of the row; comparing with zero sets 0xFF where the
        // pixel is background.
        const __m128i background =
            _mm_cmpeq_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(glyph_rows)), zero);
        if (!doubled) {
            store_eight(out, background, fg4, bg4);
            continue;
        }
        // Doubling each of the 8 mask bytes gives 16 bytes, one per output pixel; store_eight
        // reads only bytes 0..7, so the upper half is moved down for pixels 8..15.
        const __m128i twice = _mm_unpacklo_epi8(background, background);
        store_eight(out, twice, fg4, bg4);
        store_eight(out + 8, _mm_unpackhi_epi64(twice, twice), fg4, bg4);
    }
}
#else
void draw_builtin_cell(uint32_t* out, size_t pitch, const uint8_t* glyph_rows, int32_t rows, bool doubled,
                       uint32_t fg, uint32_t bg) {
    // 0u - 1 is all ones, so a glyph pixel gives bg ^ (fg ^ bg) = fg and a background pixel gives
    // bg; with shift 1, pixels 2k and 2k+1 both read glyph byte k.
    const uint32_t differ = fg ^ bg;
    const int32_t width = doubled ? 16 : 8;
    const int32_t shift = doubled ? 1 : 0;
    for (int32_t y = 0; y < rows; ++y, out += pitch, glyph_rows += 8) {
        for (int32_t x = 0; x < width; ++x) out[x] = bg ^ (differ & (0u - (glyph_rows[x >> shift] != 0)));
    }
}
#endif

}  // namespace

// Maps cursor start/stop scan lines onto rows of a cell of the given height, returning first >
// last for a hidden cursor. With ch = 16, s = e = 6 gives {14, 14}; s = 6, e = 7 gives {13, 14}; s
// = 7, e = 2 wraps to {2, 15}. With ch = 8, s = 3, e = 7 gives {4, 7}.
CursorRows display_cursor_rows(int32_t start, int32_t stop, int32_t cell_height) {
    const int32_t s = start;
    const int32_t e = stop;
    const int32_t ch = cell_height;
    const int32_t bottom = ch == 16 ? 14 : ch - 1;  // a 16-row cell keeps its last row free
    CursorRows r{0, -1};
    if (e == 0 && s == 0) r = {0, 0};
    else if (e == 0) r = {0, -1};
    else if (e < s) r = {e, ch - 1};
    else if (s == e && s <= 3) r = {s, s};
    else if (s == e) r = {bottom, bottom};
    else if (s >= 3 && e == s + 1) r = {bottom - 1, bottom};
    else if (s >= 3 && e == s + 2) r = {bottom - 2, bottom};
    else if (s >= 3) r = {ch - ch / 2, ch - 1};
    else if (s <= 1 && e <= 3) r = {s, e};
    else if (s <= 1) r = {s, ch - 1};
    else if (e == 3) r = {2, 3};           // s = 2 from here on
    else if (e == 4) r = {bottom - 2, bottom};
    else r = {2, ch - 1};
    // A start below the cell hides the cursor: s = 20, e = 10, ch = 8 gives {10, 7}. Small cells
    // need the clamps: ch = 2, s = 3, e = 5 gives {-1, 1}, which is clamped to {0, 1}.
    if (r.first >= ch) return {0, -1};
    r.first = std::max(r.first, 0);
    r.last = std::min(r.last, ch - 1);
    return r;
}

// Text pages are sized in cells: 80 x 25 with an 8 x 16 font is 640 x 400 pixels.
DisplaySize display_picture_size(const DisplayPageView& page) {
    if (!page.is_text) return {page.width, page.height};
    return {page.width * font_cell_width(page.font), page.height * font_cell_height(page.font)};
}

// Redraws only the cells that differ from the copy kept in state.previous_cells, plus cells
// touched by a blink or cursor change. Returns true only when at least one cell was drawn.
bool display_compose_text(DisplayComposeState& state, const DisplayPageView& page, const DisplayTarget& target) {
    const int32_t cw = font_cell_width(page.font);
    const int32_t ch = font_cell_height(page.font);
    // Larger cells would overflow the scratch glyph buffer.
    if (cw <= 0 || ch <= 0 || cw > kMaxCellWidth || ch > kMaxCellHeight || page.pixels == nullptr) return false;

    bool valid = state.frame_valid && page.identity == state.previous_identity && page.font == state.previous_font;
    // Two bytes per cell, holding the code and the attribute.
    const size_t cell_bytes = static_cast<size_t>(page.width) * page.height * 2;
    if (state.previous_cells.size() != cell_bytes) {
        state.previous_cells.assign(cell_bytes, 0);
        valid = false;
    }
    if (!valid && state.frame_valid) {
        // The page itself changed under a valid frame: nothing drawn before can stay.
        fill_rect(target, 0, 0, target.width, target.height, 0);
    }

    std::array<uint32_t, 256> palette;
    load_palette(page.palette, palette);
    // A palette change recolours every cell, so all cells are redrawn and the new palette is kept
    // for comparison.
    if (valid && palette != state.previous_palette) valid = false;
    if (!valid) state.previous_palette = palette;

    // The page's cursor position is 1-based.
    int32_t cursor_column = page.cursor_x - 1;
    int32_t cursor_row = page.cursor_y - 1;
    // With wrap_state 2 the cursor is shown at the start of the next row, except on the last row.
    if (page.wrap_state == 2 && cursor_row < page.height - 1) {
        cursor_column = 0;
        cursor_row += 1;
    }
    // The cursor is on for 4 frames and off for 4 (frames 4..7 shown); the blink phase flips every
    // 8 frames.
    const int32_t cursor_phase = (state.frame_counter >> 2) & 1;
    const int32_t blink_phase = (state.frame_counter >> 3) & 1;
    const CursorRows shape = display_cursor_rows(page.cursor_start, page.cursor_stop, ch);
    // An empty shape (first > last) counts as no cursor at all.
    const bool cursor_shown = page.cursor_visible && cursor_phase == 1 && shape.first <= shape.last;
    // The cursor cells need drawing when what the cursor looks like, or where, changed.
    const bool cursor_changed = cursor_shown != state.previous_cursor_shown ||
                                cursor_column != state.previous_cursor_column ||
                                cursor_row != state.previous_cursor_row ||
                                (cursor_shown && (shape.first != state.previous_cursor_first_row ||
                                                  shape.last != state.previous_cursor_last_row));
    const bool blink_changed = blink_phase != state.previous_blink_phase;

    uint8_t glyph[kMaxCellWidth * kMaxCellHeight];
    // Built-in glyphs lie glyph after glyph at a fixed distance.
    const uint8_t* builtin_glyphs = font_builtin_glyph(page.font, 0);
    const bool builtin_font = builtin_glyphs != nullptr;
    // The distance between glyph 0 and glyph 1 gives the size of one built-in glyph.
    const ptrdiff_t builtin_glyph_bytes = builtin_font ? font_builtin_glyph(page.font, 1) - builtin_glyphs : 0;
    // A 16-wide built-in cell draws each 8-wide glyph pixel twice.
    const bool doubled = builtin_font && cw == 16;
    const bool builtin_whole_rows = builtin_font && (cw == 8 || doubled);
    bool drawn = false;
    for (int32_t row = 0; row < page.height; ++row) {
        for (int32_t column = 0; column < page.width; ++column) {
            const size_t index = (static_cast<size_t>(row) * page.width + column) * 2;
            const uint16_t cell = load_cell(page.pixels + index);
            const uint8_t code = cell & 0xFF;
            const uint8_t attribute = cell >> 8;
            const bool is_cursor = column == cursor_column && row == cursor_row;
            const bool was_cursor = column == state.previous_cursor_column && row == state.previous_cursor_row;
            // A cell is skipped only when its code and attribute are unchanged, it is not blinking
            // or the blink phase held, and a cursor change does not touch it.
            if (valid && state.previous_cells[index] == code && state.previous_cells[index + 1] == attribute &&
                (!(attribute & 0x80) || !blink_changed) && !(cursor_changed && (is_cursor || was_cursor))) {
                continue;
            }
            // Built-in glyphs are read in place; others are rendered into the scratch cell.
            const uint8_t* glyph_rows = builtin_font ? builtin_glyphs + code * builtin_glyph_bytes : nullptr;
            int32_t glyph_stride = 8;
            if (glyph_rows == nullptr) {
                if (!display_glyph(page.font, code, cw, ch, glyph)) continue;  // retried next frame
                glyph_rows = glyph;
                glyph_stride = cw;
            }
            // The cell is recorded only once a glyph is at hand.
            state.previous_cells[index] = code;
            state.previous_cells[index + 1] = attribute;
            drawn = true;

            int32_t fg_index = attribute & 15;
            const int32_t bg_index = (attribute >> 4) & 7;
            // Attribute bits 0..3 are the foreground, 4..6 the background and 7 the blink flag; in
            // blink phase 1 the text takes the background colour and disappears. For example, 0x9E
            // is fg 14, bg 1, blinking.
            if ((attribute & 0x80) && blink_phase == 1) fg_index = bg_index;
            // The top byte of the palette word is dropped, so targets only ever get 0x00RRGGBB.
            const uint32_t fg = palette[fg_index] & 0xFFFFFF;
            const uint32_t bg = palette[bg_index] & 0xFFFFFF;
            const int32_t x0 = state.offset_x + column * cw;
            const int32_t y0 = state.offset_y + row * ch;
            // Cells wholly on the target are written directly; others go pixel by pixel through
            // put_scaled, which clips them.
            const bool inside = x0 >= 0 && y0 >= 0 && x0 + cw <= target.width && y0 + ch <= target.height;
            if (inside && builtin_whole_rows) {
                draw_builtin_cell(target.pixels + static_cast<size_t>(y0) * target.width + x0,
                                  static_cast<size_t>(target.width), glyph_rows, ch, doubled, fg, bg);
            } else {
                for (int32_t y = 0; y < ch; ++y) {
                    const uint8_t* source = glyph_rows + y * glyph_stride;
                    for (int32_t x = 0; x < cw; ++x) {
                        const uint32_t colour = source[doubled ? x / 2 : x] ? fg : bg;
                        if (inside) {
                            target.pixels[static_cast<size_t>(y0 + y) * target.width + x0 + x] = colour;
                        } else {
                            put_scaled(target, x0 + x, y0 + y, 1, 1, colour);
                        }
                    }
                }
            }
            if (cursor_shown && is_cursor) {
                // The cursor uses the attribute's foreground index even while blinking has hidden
                // the text.
                fill_rect(target, x0, y0 + shape.first, cw, shape.last - shape.first + 1,
                          palette[attribute & 15] & 0xFFFFFF);
            }
        }
    }
    // Stored after the loop so the next frame compares against what was actually drawn.
    state.previous_blink_phase = blink_phase;
    state.previous_cursor_column = cursor_column;
    state.previous_cursor_row = cursor_row;
    state.previous_cursor_shown = cursor_shown;
    state.previous_cursor_first_row = shape.first;
    state.previous_cursor_last_row = shape.last;
    state.previous_identity = page.identity;
    state.previous_font = page.font;
    state.frame_valid = true;
    // False when no cell changed.
    return drawn;
}

// Redraws every pixel on each call with no change tracking, dropping the top byte of each 32-bit
// pixel.
void display_compose_rgb32(const DisplayComposeState& state, const DisplayPageView& page, const DisplayTarget& target) {
    if (page.pixels == nullptr) return;
    for (int32_t y = 0; y < page.height; ++y) {
        const uint8_t* row = page.pixels + static_cast<size_t>(y) * page.width * 4;
        const int32_t ty = state.offset_y + y * state.scale_y;
        for (int32_t x = 0; x < page.width; ++x) {
            put_scaled(target, state.offset_x + x * state.scale_x, ty, state.scale_x, state.scale_y,
                       load_pixel32(row + x * 4) & 0xFFFFFF);
        }
    }
}

// Reads one byte per pixel into state.previous_pixels and draws from that copy, so the picture
// cannot change part way through drawing. Returns false and draws nothing when neither the pixels
// nor the palette changed.
bool display_compose_indexed(DisplayComposeState& state, const DisplayPageView& page, const DisplayTarget& target) {
    if (page.pixels == nullptr || page.palette == nullptr) return false;
    const size_t count = static_cast<size_t>(page.width) * page.height;
    // Only the entries that pixel values can reach are compared: 16 for 4 bits, 256 for 8 or more.
    const size_t colours = page.bits_per_pixel >= 8 ? 256 : (size_t{1} << page.bits_per_pixel);
    std::array<uint32_t, 256> palette;
    load_palette(page.palette, palette);

    // A reuse needs a valid frame, the same pixel count and an unchanged palette prefix.
    bool same = state.frame_valid && state.previous_pixels.size() == count &&
                std::equal(palette.begin(), palette.begin() + colours, state.previous_pixel_palette.begin());
    if (state.previous_pixels.size() != count) state.previous_pixels.assign(count, 0);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t v = load_byte(page.pixels + i);
        // The loop keeps running after the first difference so the whole copy is brought up to
        // date.
        if (v != state.previous_pixels[i]) {
            same = false;
            state.previous_pixels[i] = v;
        }
    }
    if (same) return false;
    std::copy(palette.begin(), palette.begin() + colours, state.previous_pixel_palette.begin());

    for (int32_t y = 0; y < page.height; ++y) {
        // Draws from the snapshot, not the live page.
        const uint8_t* row = state.previous_pixels.data() + static_cast<size_t>(y) * page.width;
        const int32_t ty = state.offset_y + y * state.scale_y;
        for (int32_t x = 0; x < page.width; ++x) {
            put_scaled(target, state.offset_x + x * state.scale_x, ty, state.scale_x, state.scale_y,
                       palette[row[x]] & 0xFFFFFF);
        }
    }
    return true;
}

// Entries 4..7 hold pseudo-colour numbers that are turned into real colours in entries 0..3; the
// table half switches on bit 9 of the tick count (ticks 1000 gives phase 1, entry 9 + pseudo). A
// number of 9 or more gives black.
void display_mode10_palette(uint32_t* palette, uint32_t ticks_ms) {
    const uint32_t phase = (ticks_ms & 512) ? 1 : 0;
    for (int32_t i = 0; i < 4; ++i) {
        const uint32_t pseudo = load_word(palette + i + 4);
        const uint32_t colour = pseudo < 9 ? PseudoColourTable[phase * 9 + pseudo] : 0;
        std::atomic_ref<uint32_t>(palette[i]).store(colour, std::memory_order_relaxed);
    }
}

// Pictures up to 512 x 384 are doubled first, so 320 x 200 is matched as 640 x 400. Sizes narrower
// than 640 or smaller than the picture are skipped. Excess is the extra width plus the extra
// height: for a 640 x 400 picture, 640 x 480 (excess 80) beats 800 x 600 (360).
FullscreenChoice display_choose_fullscreen(const std::vector<DisplaySize>& sizes, DisplaySize picture) {
    if (picture.width <= 512 && picture.height <= 384) {
        picture.width *= 2;
        picture.height *= 2;
    }
    FullscreenChoice choice{-1, -1};
    int64_t best_fit_excess = 0;
    int64_t best_4_3_excess = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const DisplaySize s = sizes[i];
        if (s.width <= 639 || s.width < picture.width || s.height < picture.height) continue;
        const int64_t excess = int64_t{s.width} + s.height - picture.width - picture.height;
        if (choice.best_fit < 0 || excess <= best_fit_excess) {  // a later size wins a tie
            choice.best_fit = static_cast<int32_t>(i);
            best_fit_excess = excess;
        }
        // The 4:3 test uses integer division: 640 / 4 = 160 = 480 / 3.
        if (s.width / 4 == s.height / 3 && (choice.best_4_3 < 0 || excess <= best_4_3_excess)) {
            choice.best_4_3 = static_cast<int32_t>(i);
            best_4_3_excess = excess;
        }
    }
    return choice;
}

int32_t display_fullscreen_resolve(int32_t wanted, const std::vector<DisplaySize>& sizes, FullscreenChoice choice) {
    if (wanted == 1) return choice.best_fit >= 0 ? 1 : -1;  // -1: stay as it is
    // Mode 2 resolves to the window when there is no 4:3 size or when the 4:3 size equals the best
    // fit.
    if (wanted == 2) {
        if (choice.best_4_3 < 0) return 0;
        if (choice.best_fit >= 0 && sizes[choice.best_4_3].width == sizes[choice.best_fit].width &&
            sizes[choice.best_4_3].height == sizes[choice.best_fit].height) {
            return 0;
        }
        return 2;
    }
    // A request for 0 always resolves to the window.
    return 0;
}

// Resets to unscaled drawing at the origin, and in full screen centres the picture, doubled when
// small, in the chosen size. For a 320 x 200 picture in 640 x 480, scale 2 gives 640 x 400 at
// offset (0, 40). Returns the size the window must take.
DisplaySize display_place(DisplayComposeState& state, DisplaySize picture, int32_t fullscreen_mode,
                          const std::vector<DisplaySize>& sizes, FullscreenChoice choice) {
    state.offset_x = state.offset_y = 0;
    state.scale_x = state.scale_y = 1;
    const int32_t index = fullscreen_mode == 1 ? choice.best_fit : fullscreen_mode == 2 ? choice.best_4_3 : -1;
    // The window mode, or an index outside the list, keeps the picture's own size.
    if (index < 0 || static_cast<size_t>(index) >= sizes.size()) return picture;
    int32_t scale = 1;
    if (picture.width <= 512 && picture.height <= 384) scale = 2;
    state.scale_x = state.scale_y = scale;
    const DisplaySize size = sizes[index];
    state.offset_x = (size.width - picture.width * scale) / 2;
    state.offset_y = (size.height - picture.height * scale) / 2;
    return size;
}
