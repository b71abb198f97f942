// Frame composition into a pixel buffer: cells, colours, blink, cursor, incremental frames,
// graphics pages, full-screen sizes and placement.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "display/fonts.h"
#include "display/private/compose.h"

namespace {

// A text page of its own cells and palette, drawn into its own buffer.
struct TextPageFixture : ::testing::Test {
    // Eighty columns of 8-pixel cells and 25 rows of 16-pixel cells fill the 640 by 400 buffer
    // exactly (80 × 8 = 640, 25 × 16 = 400).
    static constexpr int32_t kColumns = 80;
    static constexpr int32_t kRows = 25;
    // Each cell takes two bytes in row order, the character code and then the attribute, so the
    // page holds 80 × 25 × 2 = 4000 bytes.
    std::vector<uint8_t> cells = std::vector<uint8_t>(kColumns * kRows * 2);
    std::array<uint32_t, 256> palette{};
    // The fill value has a nonzero top byte, unlike the 0x00RRGGBB words the tests expect, so any
    // pixel the composer skipped shows up as a mismatch.
    std::vector<uint32_t> buffer = std::vector<uint32_t>(640 * 400, 0xDEADBEEF);
    // The state lives as long as the test, so each frame is composed against the previous one;
    // this is what the incremental-redraw tests depend on.
    DisplayComposeState state;
    DisplayPageView page{};

    void SetUp() override {
        font_tables_init();
        // Only the 16 text colours are filled; entries 16 to 255 stay zero.
        for (int i = 0; i < 16; ++i) palette[i] = PaletteVga[i];
        for (size_t i = 0; i < cells.size(); i += 2) {
            cells[i] = ' ';
            // Attribute 0x07 is light grey on black, so a blank page composes to 0xAAAAAA
            // foreground on 0x000000 background.
            cells[i + 1] = 0x07;
        }
        page.identity = this;
        page.is_text = true;
        page.width = kColumns;
        page.height = kRows;
        page.bytes_per_pixel = 2;
        page.bits_per_pixel = 16;
        // Font 16 gives 8 by 16 pixel cells, the size expect_cell assumes.
        page.font = 16;
        // Cursor coordinates are 1-based: cursor_x 3 and cursor_y 2 draw in cell (2, 1), as
        // CursorBlinksInTheCellForegroundColour shows.
        page.cursor_x = 1;
        page.cursor_y = 1;
        // With start and stop both 4 in a 16-row cell, the cursor covers pixel row 14 only (see
        // the {4, 4, 16, 14, 14} entry in the cursor-shape table).
        page.cursor_start = 4;
        page.cursor_stop = 4;
        page.pixels = cells.data();
        page.palette = palette.data();
    }
    DisplayTarget target() { return {buffer.data(), 640, 400}; }
    void put(int column, int row, uint8_t code, uint8_t attribute) {
        // For example, cell (79, 24) starts at byte (24 × 80 + 79) × 2 = 3998.
        cells[(row * kColumns + column) * 2] = code;
        cells[(row * kColumns + column) * 2 + 1] = attribute;
    }
    uint32_t pixel(int x, int y) const { return buffer[y * 640 + x]; }
    // Draws frame number n (the counter is raised first, as display_frame does).
    bool frame(uint32_t n) {
        state.frame_counter = n;
        // The return value reports whether anything was drawn; an unchanged page returns false.
        return display_compose_text(state, page, target());
    }
    // Checks a cell's pixels against a glyph in two colours.
    void expect_cell(int column, int row, uint8_t code, uint32_t fg, uint32_t bg) {
        // Glyph rows are 8 bytes long, one byte per pixel, and any nonzero byte is a foreground
        // pixel.
        const uint8_t* glyph = font_builtin_glyph(16, code);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 8; ++x) {
                // ASSERT_EQ in a void helper returns only from the helper, so the calling test
                // keeps running after the first bad pixel.
                ASSERT_EQ(pixel(column * 8 + x, row * 16 + y), glyph[y * 8 + x] ? fg : bg)
                    << "cell " << column << "," << row << " pixel " << x << "," << y;
            }
        }
    }
};

TEST_F(TextPageFixture, CellsRenderTheirGlyphInTheirColours) {
    // The low nibble of the attribute selects the foreground and bits 4 to 6 select the
    // background. Here 0x1E gives foreground 14 (0xFFFF55) on background 1 (0x0000AA).
    put(0, 0, 'A', 0x1E);   // yellow on blue
    put(79, 24, 219, 0x4F); // white block on red
    put(40, 12, 'g', 0x70); // black on light grey
    EXPECT_TRUE(frame(0));
    expect_cell(0, 0, 'A', 0xFFFF55, 0x0000AA);
    expect_cell(79, 24, 219, 0xFFFFFF, 0xAA0000);
    expect_cell(40, 12, 'g', 0x000000, 0xAAAAAA);
    expect_cell(1, 0, ' ', 0xAAAAAA, 0x000000);
}

TEST_F(TextPageFixture, BlinkingCellHidesItsCharacterEveryOtherEightFrames) {
    // Attribute 0x87 sets bit 7 (blink) with foreground 7 on background 0.
    put(5, 5, 'X', 0x87);
    for (uint32_t n = 0; n < 32; ++n) {
        frame(n);
        // The character is hidden in frames 8 to 15 and 24 to 31. For example, n = 9 gives 9 / 8 =
        // 1, which is odd, so only the background colour is drawn.
        const bool hidden = (n / 8) % 2 == 1;
        expect_cell(5, 5, 'X', hidden ? 0x000000 : 0xAAAAAA, 0x000000);
    }
}

TEST_F(TextPageFixture, CursorBlinksInTheCellForegroundColour) {
    page.cursor_visible = true;
    page.cursor_x = 3;
    page.cursor_y = 2;
    put(2, 1, ' ', 0x1C);  // light red on blue
    // The cursor is off in frames 0 and 8 and on in frame 4, so it changes state more often than
    // the character blink, which flips every 8 frames.
    frame(0);             // cursor phase 0: off
    expect_cell(2, 1, ' ', 0xFF5555, 0x0000AA);
    frame(4);             // phase 1: one bottom row, row 14 of a 16-row cell
    for (int y = 0; y < 16; ++y) {
        // Cell (2, 1) starts at pixel (16, 16), and the cursor row is drawn in the cell's
        // foreground colour 12 (0xFF5555).
        EXPECT_EQ(pixel(2 * 8, 16 + y), y == 14 ? 0xFF5555u : 0x0000AAu) << y;
    }
    frame(8);
    expect_cell(2, 1, ' ', 0xFF5555, 0x0000AA);
}

TEST_F(TextPageFixture, WrapStateTwoShowsTheCursorAtTheStartOfTheNextRow) {
    page.cursor_visible = true;
    page.cursor_x = 80;
    page.cursor_y = 10;
    // With wrap state 2, cursor_x 80 on 1-based row 10 is drawn at column 0 of 0-based row 10, and
    // the last column of row 9 stays black.
    page.wrap_state = 2;
    frame(4);
    EXPECT_EQ(pixel(0, 10 * 16 + 14), 0xAAAAAAu);
    EXPECT_EQ(pixel(79 * 8, 9 * 16 + 14), 0x000000u);
    // On the last row the cursor stays on the last column.
    page.cursor_y = 25;
    // Frame 20 is in the same cursor-on phase as frame 4, so only the position differs between the
    // two checks.
    frame(4 + 16);
    EXPECT_EQ(pixel(79 * 8, 24 * 16 + 14), 0xAAAAAAu);
}

TEST(CursorShape, RowsForStartAndStopLines) {
    struct Row { int32_t start, stop, height, first, last; };
    // Each entry holds start, stop, cell height, and the expected first and last pixel rows. For
    // example, {4, 4, 8} gives row 7 only and {5, 2, 16} gives rows 2 to 15; a last row below the
    // first means no row is drawn.
    const Row rows[] = {
        {0, 0, 16, 0, 0},    {3, 0, 16, 0, -1},  {5, 2, 16, 2, 15},  {2, 2, 16, 2, 2},   {4, 4, 16, 14, 14},
        {4, 4, 8, 7, 7},     {6, 7, 16, 13, 14}, {6, 7, 8, 6, 7},    {3, 5, 16, 12, 14}, {3, 7, 16, 8, 15},
        {3, 7, 14, 7, 13},   {0, 3, 16, 0, 3},   {1, 2, 16, 1, 2},   {0, 7, 16, 0, 15},  {1, 4, 8, 1, 7},
        {2, 3, 16, 2, 3},    {2, 4, 16, 12, 14}, {2, 7, 16, 2, 15},  {7, 7, 14, 13, 13}, {20, 3, 16, 3, 15},
        {30, 20, 16, 0, -1},
    };
    for (const Row& r : rows) {
        const CursorRows got = display_cursor_rows(r.start, r.stop, r.height);
        // For an empty cursor, only first > last is required, not particular values.
        if (r.last < r.first) {
            EXPECT_GT(got.first, got.last) << r.start << "," << r.stop << " in " << r.height;
        } else {
            EXPECT_EQ(got.first, r.first) << r.start << "," << r.stop << " in " << r.height;
            EXPECT_EQ(got.last, r.last) << r.start << "," << r.stop << " in " << r.height;
        }
    }
}

TEST_F(TextPageFixture, IncrementalFramesMatchFullRedraws) {
    // A fixed seed makes any failing frame reproducible. Random attributes include the blink bit,
    // so blinking cells are exercised too.
    std::mt19937 random(7);
    page.cursor_visible = true;
    for (uint32_t n = 0; n < 60; ++n) {
        // Change a few cells, sometimes the cursor, sometimes a palette entry.
        for (int k = 0; k < 5; ++k) {
            put(random() % kColumns, random() % kRows, random() % 256, random() % 256);
        }
        if (n % 7 == 0) {
            // Positions stay in the 1-based range 1 to 80 and 1 to 25; start and stop take any
            // value from 0 to 7, including start above stop.
            page.cursor_x = 1 + random() % kColumns;
            page.cursor_y = 1 + random() % kRows;
            page.cursor_start = random() % 8;
            page.cursor_stop = random() % 8;
        }
        // Only entries 0 to 15 are reachable from a cell attribute, so every palette change hits a
        // colour that can be on screen.
        if (n % 13 == 0) palette[random() % 16] = 0xFF000000 | (random() & 0xFFFFFF);
        if (n % 17 == 0) page.cursor_visible = !page.cursor_visible;
        frame(n);

        // A fresh state has no previous frame, so this call redraws everything and serves as the
        // reference for the incremental buffer.
        DisplayComposeState fresh;
        fresh.frame_counter = n;
        std::vector<uint32_t> full(640 * 400, 0);
        display_compose_text(fresh, page, {full.data(), 640, 400});
        ASSERT_EQ(buffer, full) << "frame " << n;
    }
}

TEST_F(TextPageFixture, UnchangedPageDrawsNothingAndOneCellRedrawsOnlyThatCell) {
    EXPECT_TRUE(frame(0));
    // Frame 1 changes only the counter; with no blinking cell and no visible cursor, nothing needs
    // redrawing.
    EXPECT_FALSE(frame(1));
    std::fill(buffer.begin(), buffer.end(), 0x123456);  // a marker that redrawn cells overwrite
    put(10, 3, 'Q', 0x0A);
    EXPECT_TRUE(frame(2));
    expect_cell(10, 3, 'Q', 0x55FF55, 0x000000);
    // The cells to the left and right still hold the marker, so only the changed cell was
    // repainted.
    EXPECT_EQ(pixel(9 * 8, 3 * 16), 0x123456u);
    EXPECT_EQ(pixel(11 * 8, 3 * 16), 0x123456u);
}

TEST_F(TextPageFixture, MovedCursorRedrawsTheOldAndNewCellsAtOnce) {
    page.cursor_visible = true;
    frame(4);
    // Frame 4 shows the cursor at 1-based (1, 1), on pixel row 14 of cell (0, 0).
    EXPECT_EQ(pixel(0, 14), 0xAAAAAAu);
    std::fill(buffer.begin(), buffer.end(), 0x123456);
    page.cursor_x = 2;  // printing moved it; the phase is unchanged
    // Frame 5 is still in the cursor-on phase, so only the move can cause the redraw.
    EXPECT_TRUE(frame(5));
    EXPECT_EQ(pixel(0, 14), 0x000000u);     // old cell repainted without the cursor
    EXPECT_EQ(pixel(8, 14), 0xAAAAAAu);     // new cell shows it in the same frame
    EXPECT_EQ(pixel(16, 14), 0x123456u);    // others untouched
    page.cursor_visible = false;            // hiding it clears it at once
    EXPECT_TRUE(frame(6));
    EXPECT_EQ(pixel(8, 14), 0x000000u);
}

TEST_F(TextPageFixture, PaletteChangeRedrawsEveryCell) {
    frame(0);
    std::fill(buffer.begin(), buffer.end(), 0x123456);
    // The full redraw happens even though no cell uses entry 3, which shows that any palette
    // change repaints everything.
    palette[3] = 0xFF010203;  // not used by any cell, still a full redraw
    EXPECT_TRUE(frame(1));
    EXPECT_EQ(pixel(0, 0), 0x000000u);
    // The bottom-right pixel belongs to the last cell, so its black background proves the whole
    // page was repainted.
    EXPECT_EQ(pixel(639, 399), 0x000000u);
}

TEST_F(TextPageFixture, DoubleWidthFontDrawsEachPixelTwice) {
    // Font 17 cells are 16 pixels wide, so 40 columns fill 640 pixels.
    page.width = 40;
    page.font = 17;
    cells[0] = 'M';
    cells[1] = 0x0F;
    frame(0);
    const uint8_t* glyph = font_builtin_glyph(16, 'M');
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Each source pixel x / 2 covers two output pixels; attribute 0x0F draws white on
            // black.
            ASSERT_EQ(pixel(x, y), glyph[y * 8 + x / 2] ? 0xFFFFFFu : 0u);
        }
    }
}

// Every glyph of every built-in font, in colours that differ per cell, against the
// glyph tables read pixel by pixel.
TEST_F(TextPageFixture, BuiltInFontsDrawEveryGlyphInItsCellColours) {
    for (const int32_t font : {8, 9, 14, 15, 16, 17}) {
        SCOPED_TRACE(font);
        const int32_t cw = font_cell_width(font);
        const int32_t ch = font_cell_height(font);
        page.font = font;
        // The page size uses integer division, so the page never exceeds 640 by 400. For example,
        // font 17 gives 640 / 16 = 40 columns and 400 / 16 = 25 rows.
        page.width = 640 / cw;
        page.height = 400 / ch;
        // Cells past the first 256 are zeroed, so each font's page must hold at least 256 cells.
        cells.assign(static_cast<size_t>(page.width) * page.height * 2, 0);
        page.pixels = cells.data();
        for (int32_t code = 0; code < 256; ++code) {
            cells[code * 2] = static_cast<uint8_t>(code);
            // Masking with 0x7F clears the blink bit, so every glyph is visible in frame 0. For
            // example, code 1 gives 42 (0x2A): foreground 10 on background 2.
            cells[code * 2 + 1] = static_cast<uint8_t>((code * 37 + 5) & 0x7F);
        }
        // A new state forces a full redraw for each font instead of relying on change detection
        // from the previous font.
        state = DisplayComposeState{};
        frame(0);
        for (int32_t code = 0; code < 256; ++code) {
            const uint8_t attribute = cells[code * 2 + 1];
            // The palette's top byte is masked off because composed pixels carry only red, green
            // and blue.
            const uint32_t fg = palette[attribute & 15] & 0xFFFFFF;
            const uint32_t bg = palette[(attribute >> 4) & 7] & 0xFFFFFF;
            const uint8_t* glyph = font_builtin_glyph(font, static_cast<uint8_t>(code));
            const int32_t x0 = code % page.width * cw;
            const int32_t y0 = code / page.width * ch;
            for (int32_t y = 0; y < ch; ++y) {
                for (int32_t x = 0; x < cw; ++x) {
                    // Glyph rows keep an 8-byte stride in every font; 16-pixel-wide cells read
                    // each source pixel twice.
                    const bool on = glyph[y * 8 + (cw == 16 ? x / 2 : x)] != 0;
                    ASSERT_EQ(pixel(x0 + x, y0 + y), on ? fg : bg) << "code " << code << " pixel " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(TextPageFixture, OffsetPlacesCellsInsideALargerTarget) {
    std::vector<uint32_t> big(1024 * 768, 0x777777);
    // The offsets centre 640 by 400 in 1024 by 768: (1024 − 640) / 2 = 192 and (768 − 400) / 2 =
    // 184.
    state.offset_x = 192;
    state.offset_y = 184;
    cells[0] = 219;
    cells[1] = 0x0E;
    state.frame_counter = 0;
    display_compose_text(state, page, {big.data(), 1024, 768});
    EXPECT_EQ(big[184 * 1024 + 192], 0xFFFF55u);
    EXPECT_EQ(big[183 * 1024 + 192], 0x777777u);
    EXPECT_EQ(big[184 * 1024 + 191], 0x777777u);
    // The page's bottom-right pixel is the blank background of the last cell, so it is black and
    // lies inside the composed area.
    EXPECT_EQ(big[(184 + 399) * 1024 + 192 + 639], 0x000000u);
}

TEST(GraphicsPages, IndexedPageConvertsOnlyWhenPixelsOrPaletteChange) {
    font_tables_init();
    std::vector<uint8_t> pixels(320 * 200, 0);
    std::array<uint32_t, 256> palette{};
    for (int i = 0; i < 256; ++i) palette[i] = PaletteVga[i];
    pixels[0] = 1;
    pixels[320 * 199 + 319] = 15;
    DisplayPageView page{};
    page.width = 320;
    page.height = 200;
    page.bytes_per_pixel = 1;
    page.bits_per_pixel = 8;
    page.mode = 13;
    page.pixels = pixels.data();
    page.palette = palette.data();
    DisplayComposeState state;
    // Doubling 320 by 200 gives 640 by 400, and an offset of (480 − 400) / 2 = 40 centres it
    // vertically.
    state.scale_x = state.scale_y = 2;
    state.offset_y = 40;
    std::vector<uint32_t> buffer(640 * 480, 0x123456);
    DisplayTarget target{buffer.data(), 640, 480};
    EXPECT_TRUE(display_compose_indexed(state, page, target));
    EXPECT_EQ(buffer[40 * 640 + 0], 0x0000AAu);
    // Source pixel (0, 0) becomes the 2 by 2 block at rows 40 to 41 and columns 0 to 1, while
    // output column 2 comes from source pixel 1.
    EXPECT_EQ(buffer[41 * 640 + 1], 0x0000AAu);
    EXPECT_EQ(buffer[40 * 640 + 2], 0x000000u);
    // Source pixel (319, 199) lands on output rows 438 to 439 and columns 638 to 639.
    EXPECT_EQ(buffer[439 * 640 + 639], 0xFFFFFFu);
    EXPECT_EQ(buffer[39 * 640], 0x123456u);
    state.frame_valid = true;
    // With frame_valid set and neither pixels nor palette changed, nothing is drawn.
    EXPECT_FALSE(display_compose_indexed(state, page, target));
    palette[200] = 0xFF00FF00;  // beyond the page's colours: still unchanged for a 4-bit page
    page.bits_per_pixel = 4;
    // Making the saved entry 200 differ from the live one shows that a 4-bit page compares only
    // its first 16 colours.
    state.previous_pixel_palette[200] = 0;
    EXPECT_FALSE(display_compose_indexed(state, page, target));
    palette[1] = 0xFFFF0000;
    EXPECT_TRUE(display_compose_indexed(state, page, target));
    EXPECT_EQ(buffer[40 * 640 + 0], 0xFF0000u);
    pixels[5] = 2;
    // Source pixel 5 is at output column 10 after doubling.
    EXPECT_TRUE(display_compose_indexed(state, page, target));
    EXPECT_EQ(buffer[40 * 640 + 10], 0x00AA00u);
}

TEST(GraphicsPages, TrueColourPageIsCopied) {
    std::vector<uint32_t> pixels(4 * 3, 0xFF102030);
    // Only the low 24 bits are copied: the alpha byte 0x80 is dropped, so the pixel reads
    // 0xA0B0C0.
    pixels[5] = 0x80A0B0C0;
    DisplayPageView page{};
    page.width = 4;
    page.height = 3;
    page.bytes_per_pixel = 4;
    page.bits_per_pixel = 32;
    page.pixels = reinterpret_cast<const uint8_t*>(pixels.data());
    DisplayComposeState state;
    std::vector<uint32_t> buffer(4 * 3, 0);
    display_compose_rgb32(state, page, {buffer.data(), 4, 3});
    EXPECT_EQ(buffer[0], 0x102030u);
    EXPECT_EQ(buffer[5], 0xA0B0C0u);
}

TEST(GraphicsPages, ModeTenPseudoColoursFollowTheClock) {
    std::array<uint32_t, 256> palette{};
    palette[4] = 0;
    palette[5] = 4;
    palette[6] = 6;
    palette[7] = 8;
    // Entries 4 to 7 are inputs; the call writes entries 0 to 3 from them and the clock. Between
    // clock 0 and 512, only entry 2 changes (white to black), while entries 1 and 3 stay the same.
    display_mode10_palette(palette.data(), 0);
    EXPECT_EQ(palette[0], 0x000000u);
    EXPECT_EQ(palette[1], 0x808080u);
    EXPECT_EQ(palette[2], 0xFFFFFFu);
    EXPECT_EQ(palette[3], 0xFFFFFFu);
    display_mode10_palette(palette.data(), 512);
    EXPECT_EQ(palette[1], 0x808080u);
    EXPECT_EQ(palette[2], 0x000000u);
    EXPECT_EQ(palette[3], 0xFFFFFFu);
}

TEST(Fullscreen, BestFitAndBestFourThreeChoices) {
    const std::vector<DisplaySize> sizes = {{1920, 1080}, {1280, 1024}, {1024, 768}, {800, 600}, {640, 480}, {640, 400}};
    FullscreenChoice c = display_choose_fullscreen(sizes, {640, 400});
    // Index 5 fits 640 by 400 exactly, and index 4 (640 by 480) is the chosen 4:3 size.
    EXPECT_EQ(c.best_fit, 5);
    EXPECT_EQ(c.best_4_3, 4);
    c = display_choose_fullscreen(sizes, {320, 200});  // counts as 640 x 400
    EXPECT_EQ(c.best_fit, 5);
    c = display_choose_fullscreen(sizes, {640, 480});
    EXPECT_EQ(c.best_fit, 4);
    EXPECT_EQ(c.best_4_3, 4);
    c = display_choose_fullscreen(sizes, {2000, 2000});
    // No listed size holds 2000 by 2000, so both choices report −1.
    EXPECT_EQ(c.best_fit, -1);
    EXPECT_EQ(c.best_4_3, -1);
    // Equal excess: the later size wins; widths below 640 never count.
    c = display_choose_fullscreen({{800, 600}, {700, 700}, {600, 800}}, {400, 400});
    // For 400 by 400, 800 by 600 and 700 by 700 both fit, and the later one, index 1, is chosen.
    EXPECT_EQ(c.best_fit, 1);
    c = display_choose_fullscreen({}, {640, 400});
    EXPECT_EQ(c.best_fit, -1);
}

TEST(Fullscreen, ToggleCycleSkipsAMissingOrEqualFourThree) {
    const std::vector<DisplaySize> with_43 = {{1024, 768}, {640, 400}};
    const FullscreenChoice c1 = display_choose_fullscreen(with_43, {640, 400});
    // Request 1 gives best fit, 2 gives best 4:3 and 0 gives a window; each call returns the mode
    // actually used.
    EXPECT_EQ(display_fullscreen_resolve(1, with_43, c1), 1);
    EXPECT_EQ(display_fullscreen_resolve(2, with_43, c1), 2);
    EXPECT_EQ(display_fullscreen_resolve(0, with_43, c1), 0);
    const std::vector<DisplaySize> only_43 = {{1024, 768}};
    const FullscreenChoice c2 = display_choose_fullscreen(only_43, {640, 400});
    EXPECT_EQ(display_fullscreen_resolve(2, only_43, c2), 0);  // equals best-fit: back to a window
    const std::vector<DisplaySize> none;
    const FullscreenChoice c3 = display_choose_fullscreen(none, {640, 400});
    EXPECT_EQ(display_fullscreen_resolve(1, none, c3), -1);  // nothing to switch to
    EXPECT_EQ(display_fullscreen_resolve(2, none, c3), 0);
}

TEST(Fullscreen, PlacementCentresAndDoublesSmallPictures) {
    DisplayComposeState state;
    const std::vector<DisplaySize> sizes = {{1024, 768}, {640, 480}};
    FullscreenChoice c = display_choose_fullscreen(sizes, {640, 400});
    // best_fit is forced to index 0 so placement uses 1024 by 768.
    c.best_fit = 0;
    DisplaySize size = display_place(state, {640, 400}, 1, sizes, c);
    EXPECT_EQ(size.width, 1024);
    EXPECT_EQ(state.offset_x, 192);
    // 640 by 400 sits unscaled at ((1024 − 640) / 2, (768 − 400) / 2) = (192, 184).
    EXPECT_EQ(state.offset_y, 184);
    EXPECT_EQ(state.scale_x, 1);
    c.best_fit = 1;
    size = display_place(state, {320, 200}, 1, sizes, c);
    EXPECT_EQ(size.height, 480);
    EXPECT_EQ(state.offset_x, 0);
    EXPECT_EQ(state.offset_y, 40);
    // 320 by 200 in 640 by 480 is doubled to 640 by 400, with offset_y = (480 − 400) / 2 = 40.
    EXPECT_EQ(state.scale_x, 2);
    EXPECT_EQ(state.scale_y, 2);
    // In windowed mode the window takes the picture's own size, and the earlier offsets and scale
    // are reset to 0 and 1.
    size = display_place(state, {320, 200}, 0, sizes, c);
    EXPECT_EQ(size.width, 320);
    EXPECT_EQ(size.height, 200);
    EXPECT_EQ(state.offset_x, 0);
    EXPECT_EQ(state.scale_x, 1);
}

}  // namespace

namespace {

// The program thread prints while the main thread composes: frames never read torn
// cells and the sanitizers see no data race.
TEST(ComposeConcurrency, FramesWhileCellsAndCursorChange) {
    font_tables_init();
    std::vector<uint8_t> cells(80 * 25 * 2, 0);
    std::array<uint32_t, 256> palette{};
    for (int i = 0; i < 16; ++i) palette[i] = PaletteVga[i];
    DisplayPageView page{};
    page.is_text = true;
    page.width = 80;
    page.height = 25;
    page.font = 16;
    page.cursor_x = page.cursor_y = 1;
    page.cursor_visible = true;
    page.cursor_start = page.cursor_stop = 4;
    page.pixels = cells.data();
    page.palette = palette.data();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        uint16_t value = 0;
        for (int n = 0; n < 200000 && !done.load(); ++n) {
            // The 2000 16-bit words cover all 80 × 25 cells, and one store writes code and
            // attribute together. A torn cell would therefore pair the code of one store with the
            // attribute of another.
            auto* cell = reinterpret_cast<uint16_t*>(cells.data()) + n % 2000;
            std::atomic_ref<uint16_t>(*cell).store(value++, std::memory_order_relaxed);
            // A store to a palette entry between 0 and 15 on every step keeps forcing full redraws
            // while frames are composed.
            std::atomic_ref<uint32_t>(palette[n % 16]).store(0xFF000000u | n, std::memory_order_relaxed);
        }
    });
    std::vector<uint32_t> buffer(640 * 400);
    DisplayComposeState state;
    for (uint32_t frame = 0; frame < 40; ++frame) {
        state.frame_counter = frame;
        display_compose_text(state, page, {buffer.data(), 640, 400});
    }
    done.store(true);
    writer.join();

    // Once the page is still, the next frame shows exactly what a full redraw of the
    // final cells and palette shows: no torn or stale cell survives.
    state.frame_counter = 44;
    // This frame runs on the state left by the racing frames, so any cell that state recorded
    // wrongly would survive into the comparison.
    display_compose_text(state, page, {buffer.data(), 640, 400});
    std::vector<uint32_t> fresh(640 * 400, 0xDEADBEEF);
    DisplayComposeState fresh_state;
    fresh_state.frame_counter = 44;
    // A first frame on a fresh state always draws.
    ASSERT_TRUE(display_compose_text(fresh_state, page, {fresh.data(), 640, 400}));
    for (size_t i = 0; i < fresh.size(); ++i) {
        ASSERT_EQ(buffer[i], fresh[i]) << "pixel " << i % 640 << "," << i / 640;
    }
}

}  // namespace
