// Image queries, colour composition and splitting, transparency, alpha, palette copies,
// print modes and printing at pixel positions.
#include <cmath>

#include "display/fonts.h"
#include "graphics/graphics.h"
#include "screen_fixture.h"
#include "strings/strings.h"

namespace {

// Starts the string engine before the shared screen setup, because the print tests below build
// text with string_new_from_c. TearDown frees every image that make created before the base
// teardown runs, so no handle carries over from one test into the next.
class QueryTest : public ScreenTest {
protected:
    void SetUp() override {
        string_engine_init();
        ScreenTest::SetUp();
    }
    void TearDown() override {
        image_free_all();
        ScreenTest::TearDown();
    }
    // A new image, returned with its handle.
    int32_t make(int32_t width, int32_t height, int32_t mode) {
        // Image handles are expected to be -2 or lower. That is why words and image_record are
        // given -handle to reach the record.
        const int32_t h = image_new(width, height, mode, 1);
        EXPECT_LE(h, -2);
        return h;
    }
    // Treats an image's pixel bytes as 32-bit words, one per pixel, in the 0xAARRGGBB layout that
    // color_rgba also returns. For example, color_rgba(1, 2, 3, 4) gives 0x04010203. This view
    // only makes sense for mode 32 images.
    static uint32_t* words(int32_t handle) { return reinterpret_cast<uint32_t*>(image_record(-handle)->pixels); }
};

TEST_F(QueryTest, SizesDepthsAndColoursOfEachKindOfImage) {
    const int32_t indexed = make(33, 17, 13);
    const int32_t rgb = make(5, 6, 32);
    struct QueryCase {
        const char* name;
        int32_t handle;
        int32_t given;
        int32_t width, height, pixel_size, clear, blend;
        uint32_t fg, bg;
    };
    // Handle 0 means the text screen whether given is 0 or 1. A clear colour of -1 means none is
    // set. Pixel size is 0 for the text page, 1 for the 256-colour image and 4 for the 32-bit one.
    // The default colours differ by kind, but every kind starts in print mode 3.
    const QueryCase cases[] = {
        {"text screen by default", 0, 0, 80, 25, 0, -1, 0, 7, 0},
        {"text screen page 0", 0, 1, 80, 25, 0, -1, 0, 7, 0},
        {"256-colour image", indexed, 1, 33, 17, 1, -1, 0, 15, 0},
        {"32-bit image", rgb, 1, 5, 6, 4, 0, -1, 0xFFFFFFFFu, 0xFF000000u},
    };
    // take_error after each case confirms that none of the eight queries raised an error for a
    // valid handle.
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(image_width(c.handle, c.given), c.width);
        EXPECT_EQ(image_height(c.handle, c.given), c.height);
        EXPECT_EQ(image_pixel_size(c.handle, c.given), c.pixel_size);
        EXPECT_EQ(image_clear_color(c.handle, c.given), c.clear);
        EXPECT_EQ(image_blend_state(c.handle, c.given), c.blend);
        EXPECT_EQ(image_default_color(c.handle, c.given), c.fg);
        EXPECT_EQ(image_background_color(c.handle, c.given), c.bg);
        EXPECT_EQ(image_print_mode(c.handle, c.given), 3);
        EXPECT_EQ(take_error(), 0u);
    }
    image_set_blend(rgb, 1, 0);
    EXPECT_EQ(image_blend_state(rgb, 1), 0);
    // After the screen switches to mode 13, handle 0 reports the new screen: one byte per pixel
    // and 320 pixels wide. Queries on 0 therefore follow the current screen mode rather than fixed
    // text-page answers.
    screen_mode(13, 0, 0, kScreenPassedMode);
    EXPECT_EQ(image_pixel_size(0, 0), 1);
    EXPECT_EQ(image_width(0, 0), 320);
}

TEST_F(QueryTest, BadHandlesRaise258AndReturnZero) {
    const int32_t h = make(4, 4, 13);
    image_free(h, 1);
    // Capture-free lambdas convert to plain function pointers. This lets queries with different
    // argument lists sit in one table, each wrapped to take only the handle.
    const std::vector<std::pair<const char*, int32_t (*)(int32_t)>> queries = {
        {"width", [](int32_t x) { return image_width(x, 1); }},
        {"pixel size", [](int32_t x) { return image_pixel_size(x, 1); }},
        {"clear colour", [](int32_t x) { return image_clear_color(x, 1); }},
        {"red", [](int32_t x) { return color_red(1, x, 1); }},
        {"rgb", [](int32_t x) { return static_cast<int32_t>(color_rgb(1, 2, 3, x, 1)); }},
    };
    for (const auto& q : queries) {
        SCOPED_TRACE(q.first);
        // Both a freed handle and one far out of range give 0 with error 258. take_error clears
        // the error before the next call. That matters because a pending error makes later queries
        // return 0 by themselves, as the last test shows.
        EXPECT_EQ(q.second(h), 0);
        EXPECT_EQ(take_error(), 258u);
        EXPECT_EQ(q.second(-70000), 0);
        EXPECT_EQ(take_error(), 258u);
    }
}

TEST_F(QueryTest, ColourCompositionPicksTrueColourOrTheNearestEntry) {
    const int32_t m13 = make(4, 4, 13);
    const int32_t rgb = make(4, 4, 32);
    const int32_t m1 = make(4, 4, 1);
    EXPECT_EQ(color_rgb(255, 255, 85, 0, 0), 14u);   // the default text screen
    // Channels are clamped to 0..255, so 300 becomes 0xFF and -5 becomes 0. A 32-bit image also
    // gets alpha 0xFF, giving 0xFFFF0000.
    EXPECT_EQ(color_rgb(300, -5, 0, rgb, 1), 0xFFFF0000u);
    EXPECT_EQ(color_rgb(0, 0, 170, m13, 1), 1u);    // exact match before any later equal entry
    EXPECT_EQ(color_rgb(0, 0, 0, m13, 1), 0u);
    // No entry is exactly (250, 250, 250), so the nearest one, entry 15, is returned.
    EXPECT_EQ(color_rgb(250, 250, 250, 0, 0), 15u);
    EXPECT_EQ(color_rgb(255, 255, 255, m1, 1), 3u);  // entries 0-3 only: light grey
    EXPECT_EQ(color_rgba(1, 2, 3, 4, rgb, 1), 0x04010203u);
    // Alpha is clamped like the colour channels: 999 becomes 0xFF.
    EXPECT_EQ(color_rgba(1, 2, 3, 999, rgb, 1), 0xFF010203u);
    EXPECT_EQ(color_rgba(0, 0, 170, 0, m13, 1), 1u);  // no clear colour yet
    // Once the clear colour is 9, alpha 0 on an indexed image answers with that clear index. Any
    // non-zero alpha still gives the nearest entry, which here is 1.
    image_set_clear_color(9, m13, kClearColorGiven | kClearColorHandle);
    EXPECT_EQ(color_rgba(0, 0, 170, 0, m13, 1), 9u);
    EXPECT_EQ(color_rgba(0, 0, 170, 1, m13, 1), 1u);
    EXPECT_EQ(take_error(), 0u);
}

TEST_F(QueryTest, ColourSplittingAndTheLimitsOfThePalette) {
    const int32_t m13 = make(4, 4, 13);
    const int32_t m12 = make(4, 4, 12);
    const int32_t rgb = make(4, 4, 32);
    // On a 32-bit image the channels come straight from the word's bytes. For 0x80123456 that is
    // alpha 0x80, red 0x12, green 0x34 and blue 0x56.
    EXPECT_EQ(color_red(0x80123456u, rgb, 1), 0x12);
    EXPECT_EQ(color_green(0x80123456u, rgb, 1), 0x34);
    EXPECT_EQ(color_blue(0x80123456u, rgb, 1), 0x56);
    EXPECT_EQ(color_alpha(0x80123456u, rgb, 1), 0x80);
    EXPECT_EQ(color_red(4, m13, 1), 0xAA);   // VGA entry 4: dark red
    EXPECT_EQ(color_green(6, m13, 1), 0x55);  // brown
    EXPECT_EQ(color_blue(255, m13, 1), 0);
    // An indexed colour reads as opaque (255) until it becomes the image's clear colour. After
    // that its alpha reads 0.
    EXPECT_EQ(color_alpha(3, m13, 1), 255);
    image_set_clear_color(3, m13, kClearColorGiven | kClearColorHandle);
    EXPECT_EQ(color_alpha(3, m13, 1), 0);
    EXPECT_EQ(color_red(14, 0, 0), 0xFF);  // the text screen's yellow
    EXPECT_EQ(take_error(), 0u);
    struct Beyond {
        const char* name;
        int32_t handle, given;
        uint32_t colour;
        int32_t alpha;          // what color_alpha answers
        uint32_t alpha_error;   // and the error it raises
    };
    // Beyond the mask of the image, and (on a text page, whose mask covers whole cells)
    // beyond the 256-entry palette: the channel queries raise error 5, never reading past
    // the palette. Alpha reads no palette entry: it is bounded by the mask alone.
    const Beyond cases[] = {
        {"16-colour image, colour 16", m12, 1, 16, 0, 5},
        {"256-colour image, colour 256", m13, 1, 256, 0, 5},
        {"text page, colour 256", 0, 0, 256, 255, 0},
        {"text page, colour 65535", 0, 0, 65535, 255, 0},
        {"text page, colour 65536", 0, 0, 65536, 0, 5},
    };
    // Every channel query on these colours returns 0 with error 5. Only the alpha answer and its
    // error vary from row to row.
    for (const Beyond& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(color_red(c.colour, c.handle, c.given), 0);
        EXPECT_EQ(take_error(), 5u);
        EXPECT_EQ(color_green(c.colour, c.handle, c.given), 0);
        EXPECT_EQ(take_error(), 5u);
        EXPECT_EQ(color_blue(c.colour, c.handle, c.given), 0);
        EXPECT_EQ(take_error(), 5u);
        EXPECT_EQ(color_alpha(c.colour, c.handle, c.given), c.alpha);
        EXPECT_EQ(take_error(), c.alpha_error);
    }
}

TEST_F(QueryTest, PaletteEntriesAndCopies) {
    const int32_t a = make(4, 4, 13);
    const int32_t b = make(4, 4, 13);
    const int32_t rgb = make(4, 4, 32);
    // The value is stored with alpha 00, yet it reads back with alpha forced to FF.
    image_set_palette_color(200, 0x00123456u, a, 1);
    EXPECT_EQ(image_palette_color(200, a, 1), 0xFF123456u);  // alpha forced to 0xFF
    image_copy_palette(a, b, kCopyPaletteSource | kCopyPaletteDestination);
    EXPECT_EQ(image_palette_color(200, b, 1), 0xFF123456u);
    // The source defaults to the source image and the destination to the destination.
    image_set_source(a);
    image_set_destination(0);
    // With no flags, the copy goes from image a (the source) to the text screen (the destination).
    // That is why entry 200 then reads back on handle 0.
    image_copy_palette(0, 0, 0);
    EXPECT_EQ(image_palette_color(200, 0, 0), 0xFF123456u);
    struct Bad {
        const char* name;
        void (*call)(int32_t, int32_t);
        uint32_t error;
    };
    const Bad cases[] = {
        {"index 256", [](int32_t x, int32_t) { (void)image_palette_color(256, x, 1); }, 5},
        {"index -1", [](int32_t x, int32_t) { (void)image_palette_color(-1, x, 1); }, 5},
        {"no palette", [](int32_t, int32_t y) { (void)image_palette_color(0, y, 1); }, 5},
        {"copy from a 32-bit image", [](int32_t x, int32_t y) { image_copy_palette(y, x, 3); }, 5},
        {"copy to a 32-bit image", [](int32_t x, int32_t y) { image_copy_palette(x, y, 3); }, 5},
        {"copy from a bad handle", [](int32_t x, int32_t) { image_copy_palette(-60000, x, 3); }, 258},
    };
    // Each call receives the 256-colour image a and the 32-bit image rgb. Bad indexes and any
    // palette use involving the 32-bit image raise error 5, while the bad handle raises 258.
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        c.call(a, rgb);
        EXPECT_EQ(take_error(), c.error);
    }
}

TEST_F(QueryTest, ClearColourOnEachKindOfImage) {
    const int32_t m13 = make(4, 4, 13);
    const int32_t rgb = make(3, 1, 32);
    // The 256-colour image accepts entries 0..255 as its clear colour. A clear colour of 256 is
    // refused with error 5.
    image_set_clear_color(255, m13, kClearColorGiven | kClearColorHandle);
    EXPECT_EQ(image_clear_color(m13, 1), 255);
    image_set_clear_color(0, m13, kClearColorNone | kClearColorHandle);
    EXPECT_EQ(image_clear_color(m13, 1), -1);
    image_set_clear_color(256, m13, kClearColorGiven | kClearColorHandle);
    EXPECT_EQ(take_error(), 5u);
    image_set_clear_color(0, m13, kClearColorHandle);  // neither a colour nor the removing form
    EXPECT_EQ(take_error(), 5u);
    // Text page: removing does nothing, setting is error 5.
    image_set_clear_color(0, 0, kClearColorNone);
    EXPECT_EQ(take_error(), 0u);
    image_set_clear_color(1, 0, kClearColorGiven);
    EXPECT_EQ(take_error(), 5u);
    // 32-bit: every pixel of that red, green and blue becomes transparent.
    uint32_t* p = words(rgb);
    // The three pixels are opaque black, half-transparent black, and opaque black with blue 1.
    // This tests whether the match ignores alpha.
    p[0] = 0xFF000000u;
    p[1] = 0x80000000u;
    p[2] = 0xFF000001u;
    // The match uses red, green and blue only. So p[0] and p[1] both become 0 despite their
    // different alpha, while p[2], which differs by one blue step, is left alone.
    image_set_clear_color(0xFF000000u, rgb, kClearColorGiven | kClearColorHandle);
    EXPECT_EQ(p[0], 0x00000000u);
    EXPECT_EQ(p[1], 0x00000000u);
    EXPECT_EQ(p[2], 0xFF000001u);
    EXPECT_EQ(image_clear_color(rgb, 1), 0);
    image_set_clear_color(0, rgb, kClearColorNone | kClearColorHandle);
    // Removing the clear colour leaves the unmatched pixel untouched.
    EXPECT_EQ(p[2], 0xFF000001u);
    EXPECT_EQ(take_error(), 0u);
}

TEST_F(QueryTest, AlphaOfAllPixelsOneColourOrARange) {
    const int32_t rgb = make(4, 1, 32);
    uint32_t* p = words(rgb);
    // Each form of image_set_alpha rewrites alpha in place, so the four pixels are restored before
    // every check.
    auto reset = [&] {
        p[0] = 0xFF102030u;
        p[1] = 0xFF203040u;
        p[2] = 0x80102030u;
        p[3] = 0xFF909090u;
    };
    reset();
    // With no colour flags, every pixel gets alpha 0x40 and keeps its red, green and blue.
    image_set_alpha(0x40, 0, 0, rgb, kAlphaHandle);
    EXPECT_EQ(p[0], 0x40102030u);
    EXPECT_EQ(p[3], 0x40909090u);
    reset();
    image_set_alpha(0x40, 0xFF102030u, 0, rgb, kAlphaColour | kAlphaHandle);
    EXPECT_EQ(p[0], 0x40102030u);
    EXPECT_EQ(p[2], 0x80102030u);  // not exactly equal: alpha differs
    reset();
    // Range given high to low in some channels: each pair is sorted.
    image_set_alpha(0x11, 0xFF203040u, 0x80102030u, rgb, kAlphaColour | kAlphaColourTo | kAlphaHandle);
    EXPECT_EQ(p[0], 0x11102030u);
    EXPECT_EQ(p[1], 0x11203040u);
    EXPECT_EQ(p[2], 0x11102030u);
    EXPECT_EQ(p[3], 0xFF909090u);
    EXPECT_EQ(take_error(), 0u);
    const int32_t m13 = make(2, 2, 13);
    // Alpha is refused with error 5 on an indexed image. It is also refused for values outside
    // 0..255 and on the text screen.
    image_set_alpha(10, 0, 0, m13, kAlphaHandle);
    EXPECT_EQ(take_error(), 5u);
    image_set_alpha(256, 0, 0, rgb, kAlphaHandle);
    EXPECT_EQ(take_error(), 5u);
    image_set_alpha(-1, 0, 0, rgb, kAlphaHandle);
    EXPECT_EQ(take_error(), 5u);
    image_set_alpha(0, 0, 0, 0, 0);  // the text screen
    EXPECT_EQ(take_error(), 5u);
}

TEST_F(QueryTest, PrintModesAndTheirErrors) {
    const int32_t m13 = make(8, 8, 13);
    // Each pair is the kind passed and the mode read back. Kinds 2 and 3 read back as 1 and 2,
    // while kinds 1, 7 and 0 all read back as 3.
    const int kinds[][2] = {{2, 1}, {3, 2}, {1, 3}, {7, 3}, {0, 3}};
    for (const auto& k : kinds) {
        image_set_print_mode(k[0], m13, 1);
        EXPECT_EQ(image_print_mode(m13, 1), k[1]) << "kind " << k[0];
    }
    // The text page accepts only kind 1. Kinds 2 and 3 raise error 5 there.
    image_set_print_mode(1, 0, 0);
    EXPECT_EQ(take_error(), 0u);
    image_set_print_mode(2, 0, 0);
    EXPECT_EQ(take_error(), 5u);
    image_set_print_mode(3, 0, 0);
    EXPECT_EQ(take_error(), 5u);
}

TEST_F(QueryTest, PrintingAtPixelPositionsDrawsGlyphsAndMovesOnlyTheGraphicsCursor) {
    const int32_t h = make(40, 20, 13);
    ImageRecord* image = image_record(-h);
    // Colours 14 and 1 tell glyph and background pixels apart from the zero-filled image.
    image->fg_color = 14;
    image->bg_color = 1;
    BasicString* text = string_new_from_c("AB");
    // Built-in 8 x 8 font of mode 13; "A" row 0 is 0x30: pixels 2 and 3 lit.
    const uint8_t* glyph_a = font_builtin_glyph(8, 'A');
    const uint8_t* glyph_b = font_builtin_glyph(8, 'B');
    // The text starts at (3, 5) and each glyph is 8 pixels wide. So "A" covers x 3..10 and "B"
    // covers x 11..18.
    image_print_at(3, 5, text, h, kPrintAtHandle);
    EXPECT_EQ(take_error(), 0u);
    int mismatches = 0;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            // Pixels are stored row by row, with index y * 40 + x. Glyph data holds one byte per
            // pixel, and any non-zero byte must be drawn in colour 14.
            mismatches += image->pixels[(5 + r) * 40 + 3 + c] != (glyph_a[r * 8 + c] ? 14 : 1);
            mismatches += image->pixels[(5 + r) * 40 + 11 + c] != (glyph_b[r * 8 + c] ? 14 : 1);
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Columns 2 and 19, just outside the two glyphs, stay 0, so nothing is drawn beyond the text.
    EXPECT_EQ(image->pixels[5 * 40 + 2], 0);
    EXPECT_EQ(image->pixels[5 * 40 + 19], 0);
    // The graphics cursor stays at the starting point (3, 5) rather than moving past the text, and
    // the text cursor is untouched.
    EXPECT_EQ(image->last_x, 3.0f);
    EXPECT_EQ(image->last_y, 5.0f);
    EXPECT_EQ(image->cursor_x, 1);
    // Relative: added to the graphics cursor. Glyph pixels only: the background stays.
    image_set_print_mode(2, h, 1);
    // 40 x 20 one-byte pixels make 800 bytes.
    std::memset(image->pixels, 0, 800);
    // The relative offset (10, -5) is added to the cursor (3, 5), giving (13, 0).
    image_print_at(10, -5, text, h, kPrintAtHandle | kPrintAtRelative);
    EXPECT_EQ(image->last_x, 13.0f);
    EXPECT_EQ(image->last_y, 0.0f);
    int background = 0, lit = 0;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            const uint8_t v = image->pixels[r * 40 + 13 + c];
            background += v == 1;
            lit += (v == 14) != (glyph_a[r * 8 + c] != 0);
        }
    }
    EXPECT_EQ(background, 0);
    EXPECT_EQ(lit, 0);
    // Far off the image: nothing drawn, nothing broken.
    std::memset(image->pixels, 0, 800);
    // Far-off, NaN and edge positions that clip the glyphs must neither fail nor write outside the
    // image.
    image_print_at(-1e9f, 3, text, h, kPrintAtHandle);
    image_print_at(39, 19, text, h, kPrintAtHandle);
    image_print_at(1e30f, std::nanf(""), text, h, kPrintAtHandle);
    EXPECT_EQ(take_error(), 0u);
    image_print_at(0, 0, text, 0, kPrintAtHandle);  // text page
    EXPECT_EQ(take_error(), 5u);
}

TEST_F(QueryTest, PrintingAnEmptyStringChangesNothing) {
    const int32_t h = make(40, 20, 13);
    ImageRecord* image = image_record(-h);
    // The cursor is preset to a distinctive (7, 9) so that any move shows.
    image->last_x = 7;
    image->last_y = 9;
    struct EmptyCase {
        const char* name;
        uint32_t passed;
    };
    const EmptyCase cases[] = {
        {"absolute", kPrintAtHandle},
        {"relative", kPrintAtHandle | kPrintAtRelative},
    };
    for (const EmptyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither form draws or moves the cursor. In particular, the relative form does not add
        // (3, 5).
        image_print_at(3, 5, string_shared_empty, h, c.passed);
        EXPECT_EQ(take_error(), 0u);
        EXPECT_EQ(image->last_x, 7.0f);
        EXPECT_EQ(image->last_y, 9.0f);
        // ASSERT stops at the first drawn byte and reports its index.
        for (int i = 0; i < 800; ++i) ASSERT_EQ(image->pixels[i], 0) << i;
    }
}

TEST_F(QueryTest, QueriesReturnZeroWhileAnErrorIsPending) {
    // Setting the error directly makes it pending. Each query then returns 0 and leaves error 9 in
    // place instead of raising its own.
    error_state.error_number = 9;
    EXPECT_EQ(image_width(0, 0), 0);
    EXPECT_EQ(color_rgb(255, 255, 255, 0, 0), 0u);
    EXPECT_EQ(image_clear_color(0, 0), 0);
    EXPECT_EQ(take_error(), 9u);
}

}  // namespace
