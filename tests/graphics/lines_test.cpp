// LINE, PSET, PRESET and POINT: octants, styles, boxes, STEP, clipping, VIEW and WINDOW.
#include <cmath>
#include <limits>

#include "graphics_fixture.h"

namespace {

// Without kLineFirstPoint the line starts at the graphics cursor, as the LINE -(20, 20) step
// further down relies on.
constexpr uint32_t kLineTo = 0;  // LINE -(x2, y2): no first point

// The helper always adds the first-point and colour flags. Note the swapped order: it takes flags
// before style, but graphics_line takes style before flags.
void line(float x1, float y1, float x2, float y2, uint32_t colour, uint32_t flags = 0, uint32_t style = 0) {
    graphics_line(x1, y1, x2, y2, colour, style, flags | kLineFirstPoint | kLineColour);
}

// The pixel a line of the given ends has in column (or row) k: exact rounding, halves up.
int expected_minor(int from, int delta, int major_delta, int k) {
    // Example: from 50, delta 7, major 20, k 10 gives 50 + 3.5 = 53.5, and floor(54.0) = 54. With
    // delta -7 it gives 46.5, and floor(47.0) = 47, so halves always round up.
    const double v = from + static_cast<double>(k) * delta / std::abs(major_delta);
    return static_cast<int>(std::floor(v + 0.5));
}

TEST_F(GraphicsTest, LinesInAllEightOctantsHitBothEndsWithOnePixelPerStep) {
    // There is one delta per octant. A 20-by-7 shape puts a half step at k = 10 (7 × 10 / 20 =
    // 3.5), which tests the rounding.
    const int deltas[8][2] = {{20, 7}, {7, 20}, {-7, 20}, {-20, 7}, {-20, -7}, {-7, -20}, {7, -20}, {20, -7}};
    ImageRecord* image = make(101, 101, 13);
    for (const auto& d : deltas) {
        SCOPED_TRACE(testing::Message() << "delta " << d[0] << "," << d[1]);
        clear(image);
        line(50, 50, 50.0f + d[0], 50.0f + d[1], 9);
        const auto pixels = lit(image);
        const int major = std::max(std::abs(d[0]), std::abs(d[1]));
        // A line exactly covers one pixel per major-axis step, ends included: 20 steps give 21
        // pixels.
        EXPECT_EQ(pixels.size(), static_cast<size_t>(major + 1));
        EXPECT_TRUE(pixels.count({50, 50}));
        EXPECT_TRUE(pixels.count({50 + d[0], 50 + d[1]}));
        for (int k = 0; k <= major; ++k) {
            int x, y;
            if (std::abs(d[0]) > std::abs(d[1])) {
                x = 50 + (d[0] > 0 ? k : -k);
                y = expected_minor(50, d[1], d[0], k);
            } else {
                y = 50 + (d[1] > 0 ? k : -k);
                x = expected_minor(50, d[0], d[1], k);
            }
            EXPECT_TRUE(pixels.count({x, y})) << "step " << k << " at " << x << "," << y;
        }
        // Drawn the other way round, the same pixels (halves round the same way).
        clear(image);
        // Reversed, from (70, 57), step 10 gives 57 - 3.5 = 53.5, which rounds to 54. That is the
        // same pixel as the forward pass.
        line(50.0f + d[0], 50.0f + d[1], 50, 50, 9);
        EXPECT_EQ(lit(image), pixels);
        // The cursor ends at the second point, which here is the start of the forward line.
        EXPECT_EQ(image->last_x, 50.0f);
        EXPECT_EQ(image->draw_color, 9u);
    }
}

TEST_F(GraphicsTest, LineStyleSetsThePixelsOfItsBits) {
    struct StyleCase {
        const char* name;
        float x1;
        int32_t view_left;  // VIEW SCREEN left edge
        uint32_t style;
        std::vector<int> want;  // lit columns of row 0
    };
    // Pixel i of the line takes bit 15 - i of the style. Starting at -3, pixel x = 0 takes bit 12,
    // which is clear in 0xAAAA, so the odd columns light. With the viewport from 5, the four
    // pixels of 0xF000 all fall left of it. With 0x3C00 from 2, pixels 2..5 fall inside it.
    const StyleCase cases[] = {
        {"alternate", 0, 0, 0xAAAA, {0, 2, 4, 6, 8, 10, 12, 14}},
        {"first pixel takes the top bit", 0, 0, 0x8000, {0}},
        {"low bit is the sixteenth pixel", 0, 0, 0x0001, {15}},
        {"cut start keeps the pattern going", -3, 0, 0xAAAA, {1, 3, 5, 7, 9, 11, 13, 15}},
        {"cut by the viewport", 0, 5, 0xF000, {}},
        {"cut by the viewport, later bits", 0, 2, 0x3C00, {2, 3, 4, 5}},
        {"solid", 0, 0, 0xFFFF, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"empty", 0, 0, 0x0000, {}},
    };
    for (const StyleCase& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRecord* image = make(20, 3, 13);
        // VIEW SCREEN keeps line coordinates absolute while the left edge clips.
        graphics_view(c.view_left, 0, 19, 2, 0, 0, kViewCorners | kViewScreen);
        line(c.x1, 0, 15, 0, 4, kLineStyle, c.style);
        std::vector<int> got;
        for (int x = 0; x < 20; ++x) {
            if (at(image, x, 0) == 4) got.push_back(x);
        }
        EXPECT_EQ(got, c.want);
        // The pixel count matches the wanted row-0 columns, so no other row was touched.
        EXPECT_EQ(lit(image).size(), c.want.size());
    }
}

TEST_F(GraphicsTest, BoxesWithCornersInEitherOrder) {
    ImageRecord* image = make(30, 30, 13);
    // All four corner orders must give the same box.
    const float corners[4][4] = {{5, 6, 20, 25}, {20, 25, 5, 6}, {20, 6, 5, 25}, {5, 25, 20, 6}};
    for (const auto& c : corners) {
        clear(image);
        line(c[0], c[1], c[2], c[3], 3, kLineFilledBox);
        // The box spans columns 5..20 (16) and rows 6..25 (20), so 320 pixels.
        EXPECT_EQ(count(image, 3), 16u * 20u);
        EXPECT_EQ(at(image, 5, 6), 3u);
        EXPECT_EQ(at(image, 20, 25), 3u);
        EXPECT_EQ(at(image, 4, 6), 0u);
        EXPECT_EQ(at(image, 21, 25), 0u);
        clear(image);
        line(c[0], c[1], c[2], c[3], 3, kLineBox);
        // 2 × 16 + 2 × 18 = 68: the vertical sides leave out the corner pixels the horizontal
        // sides already hold.
        EXPECT_EQ(count(image, 3), 2u * 16u + 2u * 18u);  // the outline only
        EXPECT_EQ(at(image, 12, 15), 0u);
        EXPECT_EQ(at(image, 5, 15), 3u);
        EXPECT_EQ(at(image, 12, 25), 3u);
    }
}

TEST_F(GraphicsTest, HalfTransparentBoxOutlineBlendsItsCornersTwice) {
    ImageRecord* image = make(10, 10, 32);
    // With blending off, the fill stores opaque black exactly; blending is switched back on before
    // the box is drawn.
    image->no_blend = 1;
    graphics_fill_rect_on(image, 0, 0, 9, 9, 0xFF000000u);
    image->no_blend = 0;
    // A half-transparent white outline: each corner lies on both a horizontal and a vertical side,
    // so it is blended twice.
    line(2, 2, 7, 7, 0x80FFFFFFu, kLineBox);
    // 0x00 -> 0x7F once; 0x7F -> (0xFE + 0x7E) / 2 = 0xBE twice.
    EXPECT_EQ(at(image, 4, 2) & 0xFFFFFF, 0x7F7F7Fu);
    EXPECT_EQ(at(image, 2, 2) & 0xFFFFFF, 0xBEBEBEu);
    EXPECT_EQ(at(image, 7, 7) & 0xFFFFFF, 0xBEBEBEu);
    // The inside of an outlined box keeps the untouched black.
    EXPECT_EQ(at(image, 4, 4), 0xFF000000u);
}

TEST_F(GraphicsTest, StepPointsAreRelativeToTheGraphicsCursor) {
    ImageRecord* image = make(50, 50, 13);
    graphics_pset(10, 10, 1, kPointColour);
    graphics_pset(5, 0, 2, kPointColour | kPointStep);  // (15, 10)
    EXPECT_EQ(at(image, 15, 10), 2u);
    // LINE STEP(1, 1)-STEP(4, 0): first point (16, 11), second relative to it.
    graphics_line(1, 1, 4, 0, 3, 0, kLineFirstPoint | kLineFirstStep | kLineSecondStep | kLineColour);
    EXPECT_EQ(at(image, 16, 11), 3u);
    EXPECT_EQ(at(image, 20, 11), 3u);
    EXPECT_EQ(at(image, 21, 11), 0u);
    // After a STEP line the cursor sits at its second point, x 20.
    EXPECT_EQ(image->last_x, 20.0f);
    // LINE -(20, 20) starts at the cursor.
    graphics_line(0, 0, 20, 20, 4, 0, kLineTo | kLineColour);
    EXPECT_EQ(at(image, 20, 15), 4u);
    EXPECT_EQ(at(image, 20, 20), 4u);
    // Without a colour, the foreground; PRESET takes the background.
    graphics_pset(30, 30, 0, 0);
    EXPECT_EQ(at(image, 30, 30), 15u);
    graphics_preset(30, 30, 0, 0);
    EXPECT_EQ(at(image, 30, 30), 0u);
    // PRESET also records the background as the last drawing colour.
    EXPECT_EQ(image->draw_color, 0u);
}

TEST_F(GraphicsTest, ClippingAtTheViewportAndFarCoordinates) {
    struct ClipCase {
        const char* name;
        float x1, y1, x2, y2;
        size_t pixels;
    };
    // The viewport spans 10..20, 11 pixels a side. Each line that crosses it therefore lights 11
    // pixels, far or huge ends included. NaN draws nothing and, as checked below, raises no error.
    const ClipCase cases[] = {
        {"diagonal through the viewport", -100, -100, 100, 100, 11},
        {"horizontal from far left to far right", -1e9f, 15, 1e9f, 15, 11},
        {"vertical through both edges", 12, -1e9f, 12, 1e9f, 11},
        {"both ends beyond the same border", -5, 0, -1, 40, 0},
        {"passing by a corner", 0, 18, 9, 40, 0},
        {"huge values", -1e30f, -1e30f, 1e30f, 1e30f, 11},
        {"NaN", std::numeric_limits<float>::quiet_NaN(), 0, 15, 15, 0},
    };
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRecord* image = make(40, 40, 13);
        graphics_view(10, 10, 20, 20, 0, 0, kViewCorners | kViewScreen);
        line(c.x1, c.y1, c.x2, c.y2, 7);
        const auto pixels = lit(image);
        EXPECT_EQ(pixels.size(), c.pixels);
        for (const auto& p : pixels) {
            EXPECT_TRUE(p.first >= 10 && p.first <= 20 && p.second >= 10 && p.second <= 20) << p.first << "," << p.second;
        }
        EXPECT_EQ(take_error(), 0u);
    }
}

// graphics_clip_line works on integer ends. It returns false when nothing remains in the rectangle
// and reports in cut how many pixels were dropped before the new start: -3 to 0 is 3.
TEST_F(GraphicsTest, ClipLineMovesEndsAndCountsThePixelsCutFromTheStart) {
    const GraphicsRect view{0, 0, 9, 9};
    int32_t x1 = -3, y1 = 0, x2 = 20, y2 = 0, cut = 0;
    ASSERT_TRUE(graphics_clip_line(&x1, &y1, &x2, &y2, view, &cut));
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(x2, 9);
    EXPECT_EQ(cut, 3);
    x1 = 5, y1 = 5, x2 = 5, y2 = 5;
    EXPECT_TRUE(graphics_clip_line(&x1, &y1, &x2, &y2, view, &cut));
    x1 = 15, y1 = 5, x2 = 15, y2 = 5;
    EXPECT_FALSE(graphics_clip_line(&x1, &y1, &x2, &y2, view, &cut));
    // Here dy = 60 is the major axis and x moves 1 per 2 rows. y reaches 0 after 20 steps, where x
    // = -10 + 10 = 0, so cut is 20.
    x1 = -10, y1 = -20, x2 = 20, y2 = 40;  // enters through the top at x = 0
    ASSERT_TRUE(graphics_clip_line(&x1, &y1, &x2, &y2, view, &cut));
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(y1, 0);
    EXPECT_EQ(cut, 20);
    EXPECT_EQ(y2, 9);
}

TEST_F(GraphicsTest, PsetDrawsInsideTheImageOrTheViewportOnly) {
    ImageRecord* image = make(20, 20, 13);
    // These points are left of, right of and below the image, far out, and NaN; none may light a
    // pixel.
    const float outside[][2] = {{-1, 0}, {20, 5}, {5, 20}, {1e9f, 1e9f}, {-1e9f, 3}, {std::nanf(""), 2}};
    for (const auto& p : outside) graphics_pset(p[0], p[1], 5, kPointColour);
    EXPECT_TRUE(lit(image).empty());
    graphics_pset(19.4f, 0.5f, 5, kPointColour);  // rounds to (19, 0): halves go to even
    EXPECT_EQ(at(image, 19, 0), 5u);
    // Without kViewScreen, coordinates count from the viewport's top-left corner.
    graphics_view(5, 5, 9, 9, 0, 0, kViewCorners);  // coordinates count from (5, 5)
    graphics_pset(0, 0, 6, kPointColour);
    EXPECT_EQ(at(image, 5, 5), 6u);
    graphics_pset(5, 0, 6, kPointColour);  // pixel (10, 5): outside the viewport
    EXPECT_EQ(at(image, 10, 5), 0u);
    // POINT returns -1 for a point outside the viewport or image, and the colour otherwise.
    EXPECT_EQ(graphics_point(0, 0), 6);
    EXPECT_EQ(graphics_point(5, 0), -1);
    EXPECT_EQ(graphics_point(-1, 0), -1);
}

TEST_F(GraphicsTest, IndexedPagesKeepOnlyTheBitsOfTheirMask) {
    struct MaskCase {
        int32_t mode;
        uint32_t colour, stored;
    };
    // stored is the colour masked to the mode's depth, as the pairs show: 0x1F keeps 0xF, 0xFF
    // keeps 3, 6 keeps 0, 0x1FF keeps 0xFF, and 3 keeps 1.
    const MaskCase cases[] = {{12, 0x1F, 0xF}, {1, 0xFF, 3}, {2, 6, 0}, {13, 0x1FF, 0xFF}, {11, 3, 1}};
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        ImageRecord* image = make(8, 8, c.mode);
        graphics_pset(1, 1, c.colour, kPointColour);
        // Index 9 of an 8-wide image is pixel (1, 1).
        EXPECT_EQ(image->pixels[9], c.stored);
        // A filled box from (0, 7) to (7, 7) is row 7; index 7 × 8 + 3 is pixel (3, 7).
        graphics_line(0, 7, 7, 7, c.colour, 0, kLineFirstPoint | kLineColour | kLineFilledBox);
        EXPECT_EQ(image->pixels[7 * 8 + 3], c.stored);
        EXPECT_EQ(graphics_point(1, 1), static_cast<int64_t>(c.stored));
    }
}

TEST_F(GraphicsTest, PointReadsWholeWordsOfTrueColourImagesAndTheCursor) {
    ImageRecord* image = make(10, 10, 32);
    graphics_pset(3, 4, 0xFF112233u, kPointColour);
    // POINT returns a 64-bit value, so a full 32-bit colour such as 0xFFFFFFFF stays apart from
    // the -1 for outside.
    EXPECT_EQ(graphics_point(3, 4), 0xFF112233ll);
    graphics_pset(3, 5, 0xFFFFFFFFu, kPointColour);
    EXPECT_EQ(graphics_point(3, 5), 0xFFFFFFFFll);  // not the -1 of "outside"
    EXPECT_EQ(graphics_point(10, 5), -1);
    // POINT(0) and POINT(1) give the pixel position of the cursor, here (3, 5) from the last PSET.
    EXPECT_EQ(graphics_point_cursor(0), 3.0);
    EXPECT_EQ(graphics_point_cursor(1), 5.0);
    // Pixels 0..9 across 0..4.5 units give 9 / 4.5 = 2 pixels a unit.
    graphics_window(0, 0, 4.5f, 4.5f, kWindowCorners | kWindowScreen);  // 2 pixels per unit
    graphics_pset(1.25f, 1.5f, 1, 0);
    // POINT(2) gives the cursor's window x, 1.25. In pixels that is 2.5, reported as 2, and y is
    // 1.5 × 2 = 3.
    EXPECT_EQ(graphics_point_cursor(2), 1.25);
    EXPECT_EQ(graphics_point_cursor(0), 2.0);  // 2.5 rounds to even
    EXPECT_EQ(graphics_point_cursor(1), 3.0);
    (void)image;
}

TEST_F(GraphicsTest, WindowScalingInBothOrientations) {
    ImageRecord* image = make(101, 51, 13);
    struct WindowCase {
        const char* name;
        uint32_t flags;
        float x1, y1, x2, y2;
        float px, py;  // a point
        int want_x, want_y;
    };
    // In the y-up cases window y 0 lands on pixel row 50. For -1..1 across 0..100 there are 50
    // pixels a unit, so 0 maps to (50, 25). For 0..50 across 100 pixels there are 2 a unit, so
    // (10, 10) maps to (20, 20).
    const WindowCase cases[] = {
        {"y up: the origin is the bottom-left pixel", kWindowCorners, 0, 0, 100, 50, 0, 0, 0, 50},
        {"y up: the top-right corner", kWindowCorners, 0, 0, 100, 50, 100, 50, 100, 0},
        {"y down with SCREEN", kWindowCorners | kWindowScreen, 0, 0, 100, 50, 0, 0, 0, 0},
        {"corners given in any order", kWindowCorners | kWindowScreen, 100, 50, 0, 0, 25, 10, 25, 10},
        {"centred unit window", kWindowCorners, -1, -1, 1, 1, 0, 0, 50, 25},
        {"doubled scale", kWindowCorners | kWindowScreen, 0, 0, 50, 25, 10, 10, 20, 20},
        {"huge range maps everything to the centre",
         kWindowCorners, -1e38f, -1e38f, 1e38f, 1e38f, 12345, -12345, 50, 25},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        clear(image);
        graphics_window(c.x1, c.y1, c.x2, c.y2, c.flags);
        ASSERT_EQ(take_error(), 0u);
        // coord_mode is 2 while a window is set. The end of this test shows 1 for viewport only
        // and 0 for neither.
        EXPECT_EQ(image->coord_mode, 2);
        graphics_pset(c.px, c.py, 9, kPointColour);
        EXPECT_EQ(at(image, c.want_x, c.want_y), 9u);
        // Exactly one pixel lights, and POINT reads it back through the same mapping.
        EXPECT_EQ(lit(image).size(), 1u);
        EXPECT_EQ(graphics_point(c.px, c.py), 9);
    }
    // A window over a viewport keeps its corners on the viewport's corners.
    clear(image);
    // With y upward, window (0, 0) maps to the viewport's bottom-left (20, 30) and (10, 10) to its
    // top-right (40, 10). The box outline therefore also covers (20, 10) and (40, 30).
    graphics_window(0, 0, 10, 10, kWindowCorners);
    graphics_view(20, 10, 40, 30, 0, 0, kViewCorners);
    graphics_line(0, 0, 10, 10, 2, 0, kLineFirstPoint | kLineColour | kLineBox);
    EXPECT_EQ(at(image, 20, 10), 2u);
    EXPECT_EQ(at(image, 40, 30), 2u);
    EXPECT_EQ(at(image, 19, 10), 0u);
    EXPECT_EQ(at(image, 41, 30), 0u);
    // A window call with flags 0 turns the window off. The viewport stays, so coordinates count
    // from its origin.
    graphics_window(0, 0, 0, 0, 0);  // off again: viewport coordinates
    EXPECT_EQ(image->coord_mode, 1);
    graphics_view(0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(image->coord_mode, 0);
}

// Each refused call must report its error and leave the default mapping: no coordinate mode, unit
// scale and a viewport right edge of 63, the last column of a 64-wide image.
TEST_F(GraphicsTest, BadWindowsAndViewportsAreRefusedAndChangeNothing) {
    ImageRecord* image = make(64, 48, 13);
    struct BadCase {
        const char* name;
        bool window;
        float a, b, c, d;
        uint32_t error;
    };
    // Column 64 is one past the last column of this image. A window 1e-44 wide passes the
    // zero-size check but gives a scale too large for a float, hence 6 instead of 5.
    const BadCase cases[] = {
        {"zero-width window", true, 1, 1, 1, 5, 5},
        {"zero-height window", true, 0, 3, 10, 3, 5},
        {"NaN corner", true, std::nanf(""), 0, 1, 1, 5},
        {"infinite corner", true, 0, 0, std::numeric_limits<float>::infinity(), 1, 5},
        {"tiny window overflows its scale", true, 0, 0, 1e-44f, 1e-44f, 6},
        {"viewport beyond the right edge", false, 0, 0, 64, 10, 5},
        {"viewport above the top", false, 0, -1, 10, 10, 5},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.window) {
            graphics_window(c.a, c.b, c.c, c.d, kWindowCorners);
        } else {
            graphics_view(static_cast<int32_t>(c.a), static_cast<int32_t>(c.b), static_cast<int32_t>(c.c),
                          static_cast<int32_t>(c.d), 0, 0, kViewCorners);
        }
        EXPECT_EQ(take_error(), c.error);
        EXPECT_EQ(image->coord_mode, 0);
        EXPECT_EQ(image->scale_x, 1.0f);
        EXPECT_EQ(image->view_x2, 63);
    }
    // A one-pixel viewport is fine and draws that pixel only.
    graphics_view(7, 8, 7, 8, 0, 0, kViewCorners | kViewScreen);
    line(-1e9f, -1e9f, 1e9f, 1e9f, 3, kLineFilledBox);
    EXPECT_EQ(lit(image).size(), 1u);
    EXPECT_EQ(at(image, 7, 8), 3u);
}

TEST_F(GraphicsTest, ViewFillsAndFramesAndMovesTheCursorToItsCentre) {
    ImageRecord* image = make(20, 20, 13);
    // The fill covers 10 × 10 = 100 pixels. The border lies one pixel outside: 12 × 12 - 100 = 44
    // = 12 × 4 - 4.
    graphics_view(5, 5, 14, 14, 2, 9, kViewCorners | kViewFill | kViewBorder);
    EXPECT_EQ(count(image, 2), 100u);
    EXPECT_EQ(count(image, 9), 12u * 4u - 4u);
    EXPECT_EQ(at(image, 4, 4), 9u);
    EXPECT_EQ(at(image, 15, 10), 9u);
    // The centre is 5 from the viewport origin, which is absolute column 10.
    EXPECT_EQ(image->last_x, 5.0f);  // centre, counted from the viewport origin
    EXPECT_EQ(image->view_origin_x, 5);
    // CLS clears only the viewport and puts the cursor at its centre.
    graphics_fill_rect_on(image, 0, 0, 19, 19, 1);
    screen_cls(1, 0, 1);
    EXPECT_EQ(count(image, 0), 100u);
    EXPECT_EQ(image->last_x, 5.0f);
    graphics_window(-1, -1, 1, 1, kWindowCorners);
    screen_cls(1, 0, 1);
    // The window spans pixels 5 ... 14 (4.5 pixels a unit, y upward); the cursor goes to
    // the window coordinates of pixel (10, 10), 0.5 pixel right of and below the middle.
    EXPECT_EQ(image->scale_x, 4.5f);
    EXPECT_EQ(image->scale_y, -4.5f);
    EXPECT_EQ(image->last_x, 0.5f / 4.5f);
    EXPECT_EQ(image->last_y, -0.5f / 4.5f);
    // POINT(0) and POINT(1) give the cursor in viewport pixels, 5 and 5, which is absolute pixel
    // (10, 10).
    EXPECT_EQ(graphics_point_cursor(0), 5.0);
    EXPECT_EQ(graphics_point_cursor(1), 5.0);
}

TEST_F(GraphicsTest, StatementsOnATextPageRaiseIllegalFunctionCall) {
    // The fixture leaves the text screen as destination and source.
    ImageRecord* text = current_images.destination;
    ASSERT_TRUE(text->is_text);
    const std::vector<std::pair<const char*, void (*)()>> statements = {
        {"LINE", [] { graphics_line(0, 0, 5, 5, 1, 0, kLineFirstPoint); }},
        {"LINE BF", [] { graphics_line(0, 0, 5, 5, 1, 0, kLineFirstPoint | kLineFilledBox); }},
        {"PSET", [] { graphics_pset(1, 1, 1, kPointColour); }},
        {"PRESET", [] { graphics_preset(1, 1, 0, 0); }},
        {"POINT(x, y)", [] { (void)graphics_point(1, 1); }},
        {"POINT(0)", [] { (void)graphics_point_cursor(0); }},
        {"VIEW", [] { graphics_view(0, 0, 5, 5, 0, 0, kViewCorners); }},
        {"WINDOW", [] { graphics_window(0, 0, 5, 5, kWindowCorners); }},
    };
    // The first text cell is saved so that any write by the refused statements would show.
    const uint16_t before = screen_cell_load(text->pixels);
    for (const auto& s : statements) {
        SCOPED_TRACE(s.first);
        s.second();
        EXPECT_EQ(take_error(), 5u);
    }
    EXPECT_EQ(screen_cell_load(text->pixels), before);
    // On a graphics image, cursor indices 4 and -1 are still refused; 0, 1 and 2 were accepted
    // earlier.
    make(4, 4, 13);
    (void)graphics_point_cursor(4);
    EXPECT_EQ(take_error(), 5u);
    (void)graphics_point_cursor(-1);
    EXPECT_EQ(take_error(), 5u);
}

TEST_F(GraphicsTest, StatementsDoNothingWhileAnErrorIsPending) {
    ImageRecord* image = make(8, 8, 13);
    // With error 11 pending, every statement must do nothing: POINT returns 0, nothing lights, the
    // mapping stays off, and the pending error is still 11 afterwards.
    error_state.error_number = 11;
    graphics_pset(1, 1, 3, kPointColour);
    graphics_line(0, 0, 7, 7, 3, 0, kLineFirstPoint | kLineColour | kLineFilledBox);
    graphics_view(1, 1, 2, 2, 0, 0, kViewCorners);
    EXPECT_EQ(graphics_point(1, 1), 0);
    EXPECT_EQ(take_error(), 11u);
    EXPECT_TRUE(lit(image).empty());
    EXPECT_EQ(image->coord_mode, 0);
}

}  // namespace
