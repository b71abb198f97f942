// The screen statements: the PRINT comma, CLS, COLOR, LOCATE, VIEW PRINT and the key line.
#include <array>
#include <cstring>
#include <string>

#include "display/fonts.h"
#include "errors/errors.h"
#include "frame/frame.h"
#include "graphics/graphics.h"
#include "screen/private/screen_private.h"
#include "screen/screen.h"

namespace {

// Width of one PRINT comma zone in character columns on a text page or on a font with fixed-width
// cells.
constexpr int32_t kZoneWidth = 14;
// Zone width in pixels, used when the font has no fixed width and cursor_x counts pixel columns.
constexpr int32_t kZonePixels = 112;

void raise_illegal() { error_raise(kErrorIllegalFunctionCall); }

// ---------------------------------------------------------------------------------------
// The function-key line
// ---------------------------------------------------------------------------------------

struct KeyLineState {
    // KEY ON state as last requested; refresh compares it with drawn to decide whether the line
    // needs redrawing.
    uint8_t on;
    uint8_t drawn;
    // Set by CLS and SCREEN so the next refresh redraws even when on equals drawn.
    uint8_t force;
    std::array<std::string, 32> texts;  // keys 1..10 at their numbers, 11 and 12 at 30 and 31
};
KeyLineState key_line{};

// Maps key 1..10 to itself and 11 and 12 to 30 and 31, so 11 + 19 = 30.
int32_t key_text_entry(int32_t key) { return key <= 10 ? key : key + 19; }

// Substitute glyphs for control codes in a key's text.
uint8_t key_line_substitute(uint8_t c) {
    switch (c) {
    case 7: return 14;
    case 8: return 254;
    case 9: return 26;
    case 10: return 60;
    case 11: return 127;
    case 12: return 22;
    case 13: return 27;
    case 28: return 16;
    case 29: return 17;
    case 30: return 24;
    case 31: return 25;
    default: return c;
    }
}

// The cursor fields are read by the display loop, so they are written atomically.
void key_line_place(ImageRecord* page, int32_t x, int32_t y, uint8_t wrap) {
    image_field_store(page->cursor_x, static_cast<int16_t>(x));
    image_field_store(page->cursor_y, static_cast<int16_t>(y));
    image_field_store(page->wrap_state, wrap);
}

// print_raw is 1 only for the duration of this print_bytes call, then cleared again.
void key_line_print(const std::string& text) {
    print_raw = 1;
    print_bytes(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()), 0);
    print_raw = 0;
}

// Slot width is columns / 12 unless that is 7 or less, when slots become 8 wide and usable is cut
// to whole slots. For 80 columns, 80 / 12 = 6 becomes 8, so keys 1..10 fit and key 11 starts at
// column 81 and is dropped. For 120 columns the slots are 10 wide and all 12 keys fit.
void key_line_draw_labels(ImageRecord* page, int32_t rows, uint32_t fg, uint32_t bg) {
    const int32_t columns = image_text_columns(page);
    // Without a fixed font width a graphics image counts pixel columns, so the column arithmetic
    // below would not apply.
    if (image_font_width(page) == 0 && !page->is_text) return;  // pixel layout needs loaded-font metrics
    int32_t lw = columns / 12;
    int32_t usable = lw * 12;
    if (lw <= 7) {
        lw = 8;
        usable = (columns / 8) * 8;
    }
    // A screen narrower than 8 columns gets a single slot, so only key 1 is shown.
    if (columns < 8) lw = usable = columns;
    // Reverse video: black on grey when the background is 0, otherwise grey on black.
    const uint32_t reverse_fg = bg == 0 ? 0 : 7;
    const uint32_t reverse_bg = bg == 0 ? 7 : 0;
    for (int32_t key = 1; key <= 12; ++key) {
        const int32_t start = (key - 1) * lw + 1;
        if (start - 1 >= usable) break;
        // room = end - start = lw - 1, which leaves the last column of each slot as a gap between
        // labels.
        const int32_t end = key * lw;  // the label ends before this column
        key_line_place(page, start, rows, 0);
        page->fg_color = fg;
        page->bg_color = bg;
        std::string number = std::to_string(key);
        const int32_t room = end - start;
        if (static_cast<int32_t>(number.size()) > room) number.resize(room > 0 ? room : 0);
        key_line_print(number);
        const std::string& assigned = key_line.texts[key_text_entry(key)];
        if (assigned.empty()) continue;
        // Room left after the number. For key 10 with 8-column slots, start is 73 and "10" moves
        // the cursor to 75, leaving 80 - 75 = 5 columns.
        const int32_t left = end - page->cursor_x;
        // A non-zero wrap_state means the number already reached the last column, so no text is
        // printed after it.
        if (left <= 0 || page->wrap_state != 0) continue;
        std::string shown;
        for (char c : assigned) {
            if (static_cast<int32_t>(shown.size()) >= left) break;
            shown.push_back(static_cast<char>(key_line_substitute(static_cast<uint8_t>(c))));
        }
        // Padding with spaces makes the reverse-video bar fill the whole label width even for
        // short texts.
        shown.resize(left, ' ');
        // Only text pages get reverse colours; on a graphics image the text keeps the saved
        // colours.
        if (page->is_text) {
            page->fg_color = reverse_fg;
            page->bg_color = reverse_bg;
        }
        key_line_print(shown);
    }
}

// Fills the VIEW PRINT rows view_top..view_bottom with a space (32) cell built from the foreground
// and the fill colour.
void screen_clear_text_window(ImageRecord* d, uint32_t fill) {
    const uint16_t cell = screen_cell_value(32, d->fg_color, fill);
    screen_fill_text_rows(d, d->view_top, d->view_bottom, cell);
}

// Clears the whole image, or only the viewport clipped to the image, and then moves the graphics
// cursor.
void screen_clear_graphics(ImageRecord* d, uint32_t fill, bool viewport_only) {
    int32_t x1 = 0, y1 = 0, x2 = d->width - 1, y2 = d->height - 1;
    if (viewport_only) {
        x1 = d->view_x1 < 0 ? 0 : d->view_x1;
        y1 = d->view_y1 < 0 ? 0 : d->view_y1;
        x2 = d->view_x2 >= d->width ? d->width - 1 : d->view_x2;
        y2 = d->view_y2 >= d->height ? d->height - 1 : d->view_y2;
    }
    if (x1 <= x2 && y1 <= y2) {
        // no_blend is forced to 1 so the fill replaces pixels instead of blending with them, and
        // the old value is put back afterwards.
        const uint8_t saved = d->no_blend;
        d->no_blend = 1;
        graphics_fill_rect_on(d, x1, y1, x2, y2, fill);
        d->no_blend = saved;
    }
    // The graphics cursor goes to the centre of the viewport, given in the coordinates a
    // program draws with: counted from the viewport origin, through the window when set.
    const float cx = static_cast<float>(d->view_x2 - d->view_x1 + 1) / 2.0f + static_cast<float>(d->view_x1 - d->view_origin_x);
    const float cy = static_cast<float>(d->view_y2 - d->view_y1 + 1) / 2.0f + static_cast<float>(d->view_y1 - d->view_origin_y);
    // In window coordinates the centre is mapped back through offset and scale. With a 320-pixel
    // viewport at origin 0, cx = 320 / 2 = 160 before the mapping.
    if (d->coord_mode == 2) {
        d->last_x = (cx - d->offset_x) / d->scale_x;
        d->last_y = (cy - d->offset_y) / d->scale_y;
    } else {
        d->last_x = cx;
        d->last_y = cy;
    }
}

}  // namespace

void screen_key_line_force() { key_line.force = 1; }

// The refresh redraws only when the new state differs from what was last drawn.
void screen_key_line_show(int32_t on) {
    key_line.on = on ? 1 : 0;
    screen_key_line_refresh();
}

void screen_key_set_text(int32_t key, const uint8_t* text, int32_t length) {
    // Keys outside 1..12 or a negative length are ignored; otherwise exactly length bytes are
    // copied.
    if (key < 1 || key > 12 || length < 0) return;
    key_line.texts[key_text_entry(key)].assign(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

void screen_key_line_refresh() {
    if (error_pending()) return;
    // A forced refresh clears the flag, and with the line off it draws nothing and leaves drawn
    // unchanged.
    if (key_line.force) {
        key_line.force = 0;
        if (!key_line.on) return;
    } else if (key_line.on == key_line.drawn) {
        return;
    }
    // drawn is updated before the page check, so a refresh with no screen page still counts as
    // done.
    key_line.drawn = key_line.on;
    if (page_table.entries == nullptr || page_table.entries[0] == 0) return;
    const int32_t saved_destination = current_images.destination_number;
    const int32_t page_number = page_table.entries[0];
    ImageRecord* page = image_record(page_number);
    // Printing goes to the destination image, so screen page 0 becomes the destination until the
    // previous one is restored at the end.
    screen_select_destination(page_number);
    // Cursor, wrap state and colours are saved because printing the labels moves and recolours
    // them.
    const int16_t saved_x = page->cursor_x;
    const int16_t saved_y = page->cursor_y;
    const uint8_t saved_wrap = page->wrap_state;
    const uint32_t saved_fg = page->fg_color;
    const uint32_t saved_bg = page->bg_color;
    // The key line occupies the last text row.
    const int32_t rows = image_text_rows(page);
    if (rows >= 1) {
        if (page->is_text) {
            key_line_place(page, 1, rows, 0);
            const std::string blank(static_cast<size_t>(page->width), ' ');
            key_line_print(blank);
        } else {
            // On 32-bit images the alpha byte is forced to 0xFF so the cleared row is opaque.
            const uint32_t fill = page->bits_per_pixel >= 32 ? (page->bg_color | 0xFF000000u) : page->bg_color;
            screen_fill_graphics_rows(page, rows, rows, fill);
        }
        // Labels use the colours saved before any changes, not the reverse-video colours left by
        // earlier keys.
        if (key_line.on) key_line_draw_labels(page, rows, saved_fg, saved_bg);
    }
    key_line_place(page, saved_x, saved_y, saved_wrap);
    page->fg_color = saved_fg;
    page->bg_color = saved_bg;
    screen_select_destination(saved_destination);
}

// ---------------------------------------------------------------------------------------
// PRINT comma
// ---------------------------------------------------------------------------------------

void print_comma() {
    if (error_pending()) return;
    ImageRecord* d = current_images.destination;
    if (d == nullptr) return;
    // A cursor held on the last column turns the comma into a plain newline.
    if (d->wrap_state != 0) {
        print_newline();
        image_field_store(d->wrap_state, static_cast<uint8_t>(0));
        return;
    }
    static const uint8_t kSpace = ' ';
    // Cell layout: print spaces until the cursor reaches a zone start that has a full zone after
    // it, wraps to column 1, or reaches the last column.
    if (d->is_text || image_font_width(d) != 0) {
        const int32_t columns = image_text_columns(d);
        for (;;) {
            print_bytes(&kSpace, 1, 0);
            if (error_pending()) return;
            const int32_t x = d->cursor_x;
            // For 80 columns, zones start at 1, 15, 29, 43 and 57. Column 71 fails x <= 67, so the
            // spaces run on to column 80.
            if (x == 1 || ((x - 1) % kZoneWidth == 0 && x <= columns - 13) || x >= columns) return;
        }
    }
    // Pixel layout: t is the next multiple of 112 above x, so x = 50 gives 112 and x = 112 gives
    // 224.
    const int32_t fh = image_font_height(d);
    const int32_t x = d->cursor_x - 1;
    const int32_t t = (x / kZonePixels) * kZonePixels + kZonePixels;
    const int32_t y1 = (d->cursor_y - 1) * fh;
    const int32_t y2 = d->cursor_y * fh - 1;
    // The fills are skipped when the cursor row lies outside the image, but the cursor still
    // moves.
    const bool row_inside = y1 >= 0 && y2 < d->height && x >= 0;
    // When the next zone would start beyond the image width, the rest of the row is cleared and
    // output moves to a new line.
    if (t >= d->width) {
        if (row_inside && x < d->width) graphics_fill_rect_on(d, x, y1, d->width - 1, y2, d->bg_color);
        print_newline();
    } else {
        if (row_inside && x <= t - 1) graphics_fill_rect_on(d, x, y1, t - 1, y2, d->bg_color);
        // cursor_x - 1 is the pixel column, so the next character starts at pixel t.
        image_field_store(d->cursor_x, static_cast<int16_t>(t + 1));
    }
}

// ---------------------------------------------------------------------------------------
// CLS
// ---------------------------------------------------------------------------------------

void screen_cls(int32_t kind, uint32_t colour, uint32_t passed) {
    // passed bit 1 means kind was given and bit 2 means colour was given.
    if (error_pending()) return;
    ImageRecord* d = current_images.destination;
    if (d == nullptr) return;
    const bool kind_given = (passed & 1u) != 0;
    const bool colour_given = (passed & 2u) != 0;
    uint32_t fill = d->bg_color;
    if (colour_given) {
        // Indexed images reject colours above color_mask; 32-bit images accept any value.
        if (d->bits_per_pixel < 32 && colour > d->color_mask) {
            raise_illegal();
            return;
        }
        fill = colour;
    }
    if (kind_given && (kind < 0 || kind > 2)) {
        raise_illegal();
        return;
    }
    // Every form of CLS, including the text-page kind 1 that clears nothing, first puts the cursor
    // at the top row of the text window, column 1.
    image_field_store(d->cursor_y, d->view_top);
    image_field_store(d->cursor_x, static_cast<int16_t>(1));
    // A cursor held on the last column belongs to the text just cleared.
    image_field_store(d->wrap_state, static_cast<uint8_t>(0));
    // The DRAW angle and scale are reset to 0 and 1.
    d->draw_angle = 0.0;
    d->draw_scale = 1.0;
    const uint16_t cell = screen_cell_value(32, d->fg_color, fill);
    // Without a kind, a text page clears its text window plus the bottom row where the key line
    // sits, while a graphics image clears only its viewport.
    if (!kind_given) {
        if (d->is_text) {
            screen_clear_text_window(d, fill);
            screen_fill_text_rows(d, d->height, d->height, cell);
            screen_key_line_force();
            screen_key_line_refresh();
            return;
        }
        screen_clear_graphics(d, fill, true);
    } else if (kind == 0) {
        if (d->is_text) {
            screen_fill_text_rows(d, 1, d->height, cell);
            screen_key_line_force();
            screen_key_line_refresh();
            return;
        }
        screen_clear_graphics(d, fill, false);
    } else if (kind == 1) {
        if (d->is_text) return;
        screen_clear_graphics(d, fill, true);
    } else {
        if (d->is_text) {
            screen_clear_text_window(d, fill);
        } else {
            screen_fill_graphics_rows(d, d->view_top, d->view_bottom, fill);
        }
        return;
    }
    // The graphics paths of the default form, kind 0 and kind 1 all end here with a key-line
    // redraw.
    screen_key_line_force();
    screen_key_line_refresh();
}

// ---------------------------------------------------------------------------------------
// COLOR
// ---------------------------------------------------------------------------------------

void screen_color(uint32_t fore, uint32_t back, uint32_t border, uint32_t passed) {
    (void)border;
    if (error_pending()) return;
    ImageRecord* d = current_images.destination;
    // With nothing passed COLOR does nothing; border is only validated, never stored.
    if (d == nullptr || (passed & 7u) == 0) return;
    const bool fore_given = (passed & 1u) != 0;
    const bool back_given = (passed & 2u) != 0;
    const bool border_given = (passed & 4u) != 0;
    struct Range {
        uint32_t fore_max, back_max;
        bool border_allowed;
    };
    Range range{};
    // Per-mode upper limits for foreground and background; 0xFFFFFFFF means no limit. Only mode 0
    // accepts a border.
    switch (d->mode) {
    case 0: range = {31, 15, true}; break;
    case 1: range = {15, 0xFFFFFFFFu, false}; break;
    case 2: range = {1, 15, false}; break;
    case 7:
    case 8: range = {15, 15, false}; break;
    case 9: range = {15, 63, false}; break;
    case 10: range = {3, 8, false}; break;
    case 11: range = {1, 1, false}; break;
    case 12: range = {15, 15, false}; break;
    case 13:
    case 256: range = {255, 255, false}; break;
    default: range = {0xFFFFFFFFu, 0xFFFFFFFFu, false}; break;
    }
    if ((border_given && !range.border_allowed) || (fore_given && fore > range.fore_max) ||
        (back_given && back > range.back_max)) {
        raise_illegal();
        return;
    }
    uint32_t* palette = d->palette;
    // Mode 1 always needs a palette; modes 2 and 7..10 need one only when a background is given.
    const bool palette_needed = d->mode == 1 || (back_given && (d->mode == 2 || d->mode == 7 || d->mode == 8 ||
                                                                 d->mode == 9 || d->mode == 10));
    if (palette_needed && palette == nullptr) {
        raise_illegal();
        return;
    }
    switch (d->mode) {
    case 0:
        if (fore_given) d->fg_color = fore;
        // Mode 0 accepts backgrounds up to 15 but keeps the low three bits, so 9 becomes 1.
        if (back_given) d->bg_color = back & 7u;
        break;
    case 1:
        // In mode 1 the foreground value sets palette entry 0. An odd background loads entries
        // 1..3 from VGA entries 3, 5 and 7; an even one loads them from 2, 4 and 6.
        if (fore_given) image_field_store(palette[0], PaletteVga[fore]);
        if (back_given) {
            const int first = (back & 1u) ? 3 : 2;
            for (int i = 0; i < 3; ++i) image_field_store(palette[1 + i], PaletteVga[first + 2 * i]);
        }
        break;
    case 2:
    case 7:
    case 8:
        if (fore_given) d->fg_color = fore;
        // In these modes the background is shown by replacing palette entry 0, not by storing
        // bg_color.
        if (back_given) image_field_store(palette[0], PaletteVga[back]);
        break;
    case 9:
        if (fore_given) d->fg_color = fore;
        if (back_given) image_field_store(palette[0], PaletteEga[back]);
        break;
    case 10:
        if (fore_given) d->fg_color = fore;
        // Mode 10 stores the background number itself in palette entry 4, with no table lookup.
        if (back_given) image_field_store(palette[4], back);
        break;
    default:
        if (fore_given) d->fg_color = fore;
        if (back_given) d->bg_color = back;
        break;
    }
}

// ---------------------------------------------------------------------------------------
// LOCATE
// ---------------------------------------------------------------------------------------

namespace {

// The untouched default screen grows to 80 x 50 and keeps what it shows.
void screen_switch_to_50_rows() {
    // 4000 bytes are 80 x 25 two-byte cells, saved before screen_width replaces the page.
    uint8_t saved[4000];
    const uint8_t* buffer = EmulatedMemory + kVideoTextAddress;
    for (int i = 0; i < 4000; i += 2) {
        const uint16_t cell = screen_cell_load(buffer + i);
        std::memcpy(saved + i, &cell, 2);
    }
    const uint32_t fg = current_images.destination->fg_color;
    const uint32_t bg = current_images.destination->bg_color;
    // passed = 3 marks both columns and rows as given.
    screen_width(80, 50, 3);
    if (error_pending()) return;
    ImageRecord* screen = image_record(page_table.entries[0]);
    // Both layouts are 80 columns wide, so the saved bytes land on the same first 25 rows of the
    // new page.
    for (int i = 0; i < 4000; i += 2) {
        uint16_t cell;
        std::memcpy(&cell, saved + i, 2);
        screen_cell_store(screen->pixels + i, cell);
    }
    // The colours are restored because the mode change leaves its own colours on the destination.
    current_images.destination->fg_color = fg;
    current_images.destination->bg_color = bg;
}

}  // namespace

void screen_locate(int32_t row, int32_t column, int32_t cursor, int32_t start, int32_t stop, uint32_t passed) {
    if (error_pending()) return;
    ImageRecord* d = current_images.destination;
    if (d == nullptr) return;
    // passed bits 1, 2, 4, 8 and 16 flag row, column, cursor, start and stop.
    const bool row_given = (passed & 1u) != 0;
    const bool column_given = (passed & 2u) != 0;
    const bool cursor_given = (passed & 4u) != 0;
    const bool start_given = (passed & 8u) != 0;
    const bool stop_given = (passed & 16u) != 0;
    const int32_t rows = image_text_rows(d);
    const int32_t columns = image_text_columns(d);
    bool grow = false;
    if (row_given) {
        if (row < d->view_top) {
            raise_illegal();
            return;
        }
        // A row below the text window is allowed only on the last row or on the untouched
        // 80-column default screen. The untouched flag is cleared even when the row then fails the
        // limit of 50, so LOCATE 40 on a fresh screen switches to 50 rows.
        if (row != rows && row > d->view_bottom) {
            const bool default_screen = screen_untouched_default && d->is_text &&
                                        (d->image_flags & kImageScreenPage) && d->width == 80;
            if (!default_screen) {
                raise_illegal();
                return;
            }
            screen_untouched_default = 0;
            if (row > 50) {
                raise_illegal();
                return;
            }
            grow = true;
        }
    }
    // Every argument is checked before anything changes, so a bad column cannot leave a half-done
    // 50-row switch.
    if ((column_given && (column < 1 || column > columns)) || (cursor_given && cursor != 0 && cursor != 1) ||
        (start_given && (start < 0 || start > 31)) || (stop_given && (stop < 0 || stop > 31))) {
        raise_illegal();
        return;
    }
    if (grow) {
        screen_switch_to_50_rows();
        if (error_pending()) return;
        // The destination is read again because the switch replaces the screen page.
        d = current_images.destination;
    }
    if (row_given) {
        image_field_store(d->cursor_y, static_cast<int16_t>(row));
        image_field_store(d->wrap_state, static_cast<uint8_t>(0));
    }
    if (column_given) {
        image_field_store(d->cursor_x, static_cast<int16_t>(column));
        image_field_store(d->wrap_state, static_cast<uint8_t>(0));
    }
    // With no position given, a cursor held on the last column (state 1) becomes state 2.
    if (!row_given && !column_given && d->wrap_state == 1) image_field_store(d->wrap_state, static_cast<uint8_t>(2));
    const bool on_screen = (d->image_flags & kImageScreenPage) != 0;
    // On a screen page, visibility is applied to every existing page, not only to the destination.
    if (cursor_given) {
        const uint8_t visible = cursor != 0 ? 1 : 0;
        if (on_screen) {
            for (int32_t page = 0; page < page_table.length; ++page) {
                if (page_table.entries[page] != 0) {
                    image_field_store(image_record(page_table.entries[page])->cursor_visible, visible);
                }
            }
        } else {
            image_field_store(d->cursor_visible, visible);
        }
    }
    if (start_given || stop_given) {
        if (start_given) image_field_store(d->cursor_start, static_cast<uint8_t>(start));
        if (stop_given) image_field_store(d->cursor_stop, static_cast<uint8_t>(stop));
        // The start and stop values stored on the destination are copied to every existing screen
        // page.
        if (on_screen) {
            for (int32_t page = 0; page < page_table.length; ++page) {
                if (page_table.entries[page] == 0) continue;
                ImageRecord* p = image_record(page_table.entries[page]);
                image_field_store(p->cursor_start, d->cursor_start);
                image_field_store(p->cursor_stop, d->cursor_stop);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// VIEW PRINT
// ---------------------------------------------------------------------------------------

void screen_view_print(int32_t top, int32_t bottom, int32_t given) {
    if (error_pending()) return;
    ImageRecord* d = current_images.destination;
    if (d == nullptr) return;
    const int32_t rows = image_text_rows(d);
    if (given) {
        // Rows must satisfy 1 <= top <= bottom <= rows. Without arguments the window spans every
        // row, and at least row 1 when rows is below 1.
        if (top < 1 || top > bottom || bottom > rows) {
            raise_illegal();
            return;
        }
    } else {
        top = 1;
        bottom = rows < 1 ? 1 : rows;
    }
    d->view_top = static_cast<int16_t>(top);
    d->view_bottom = static_cast<int16_t>(bottom);
    // Setting the window also puts the cursor at its top row, column 1, and clears any held wrap
    // state.
    image_field_store(d->cursor_y, static_cast<int16_t>(top));
    image_field_store(d->cursor_x, static_cast<int16_t>(1));
    image_field_store(d->wrap_state, static_cast<uint8_t>(0));
}
