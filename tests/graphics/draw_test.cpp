// DRAW: moves in eight directions, absolute and relative M, turns, scales, colours,
// paints, sub-strings and numbers taken from variables, and its errors.
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

#include "frame/frame.h"
#include "graphics_fixture.h"
#include "strings/strings.h"

namespace {

// The string engine is set up before the fixture so the helpers below can put strings and numbers
// in the data segment for X and "=" to reference.
class DrawTest : public GraphicsTest {
protected:
    void SetUp() override {
        string_engine_init();
        GraphicsTest::SetUp();
    }
    // The length is passed explicitly, so reference bytes that are zero stay in the text.
    static void draw(const std::string& text) {
        BasicString* s = string_new_literal(text.data(), static_cast<int32_t>(text.size()));
        graphics_draw(s);
    }
    // A string variable in the data segment, and the three bytes that refer to it.
    static std::string string_reference(const std::string& text) {
        BasicString* s = string_new_conventional(static_cast<int32_t>(text.size()), false);
        std::memcpy(s->text, text.data(), text.size());
        return reference(3, s->segment_record_offset);
    }
    static std::string reference(uint8_t code, uint16_t offset) {
        return std::string{static_cast<char>(code), static_cast<char>(offset & 0xFF), static_cast<char>(offset >> 8)};
    }
    // Numeric storage inside the data segment: a conventional string's bytes.
    static uint16_t number_storage(const void* value, int32_t size) {
        BasicString* s = string_new_conventional(size, false);
        std::memcpy(s->text, value, static_cast<size_t>(size));
        return static_cast<uint16_t>(s->text - (EmulatedMemory + kDataSegmentBase));
    }
    // Sets the cursor and returns the image so it chains with make.
    static ImageRecord* at_start(ImageRecord* image, float x, float y) {
        image->last_x = x;
        image->last_y = y;
        return image;
    }
};

// Mixed case, spaces, semicolons and tabs must draw the same square; its outline has 40 pixels,
// four sides of 11 less four shared corners, all in the default pen colour 15.
TEST_F(DrawTest, ASquareReturnsToItsStart) {
    for (const char* text : {"R10D10L10U10", "U10R10D10L10", "r10 d10; l10\tu10"}) {
        SCOPED_TRACE(text);
        ImageRecord* image = at_start(make(40, 40, 12), 15, 15);
        draw(text);
        EXPECT_EQ(take_error(), 0u);
        EXPECT_EQ(count(image, 15), 40u);
        EXPECT_EQ(image->last_x, 15.0f);
        EXPECT_EQ(image->last_y, 15.0f);
        const auto e = lit(image);
        EXPECT_TRUE(e.count({15, 15}));
    }
}

TEST_F(DrawTest, MovesTurnsAndScales) {
    struct MoveCase {
        const char* name;
        int32_t mode;
        const char* text;
        float end_x, end_y;
        size_t pixels;
    };
    // From (50,50): R12 lights x 50 to 62, 13 pixels; mode 13 shortens the turned 12 to 10; S
    // counts quarters, so S8 is 2 and R10 covers 20; S4R2.5 ends at 52.5, whose pixel rounds to
    // 52, lighting 50 to 52; M5,5 is a 46-pixel diagonal.
    const MoveCase cases[] = {
        {"R12 in mode 13", 13, "R12", 62, 50, 13},
        {"TA90R12 in mode 13 moves 10 up", 13, "TA90R12", 50, 40, 11},
        {"TA90 then TA0 is unturned", 12, "TA90TA0R5", 55, 50, 6},
        {"A1 turns a quarter", 12, "A1R5", 50, 45, 6},
        {"S8 doubles", 12, "S8R10", 70, 50, 21},
        {"S0 draws the pen and stays", 12, "S0R10", 50, 50, 1},
        {"U alone is one unit", 12, "U", 50, 49, 2},
        {"U-3 goes down", 12, "U-3", 50, 53, 4},
        {"diagonals E F G H", 12, "E2F2G2H2", 50, 50, 8},
        {"BM moves without drawing", 12, "BM100,100", 100, 100, 0},
        {"NU20 draws and stays", 12, "NU20", 50, 50, 21},
        {"M+5,-5 is relative", 12, "M+5,-5", 55, 45, 6},
        {"M5,5 is absolute", 12, "M5,5", 5, 5, 46},
        {"relative M is scaled and turned", 12, "S8TA90M+5,0", 50, 40, 11},
        {"fractions: the end pixel rounds half to even", 12, "S4R2.5", 52.5f, 50, 3},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRecord* image = at_start(make(120, 120, c.mode), 50, 50);
        draw(c.text);
        EXPECT_EQ(take_error(), 0u);
        EXPECT_FLOAT_EQ(image->last_x, c.end_x);
        EXPECT_FLOAT_EQ(image->last_y, c.end_y);
        EXPECT_EQ(lit(image).size(), c.pixels);
    }
}

// Scale 2 makes R10 20 units at 45 degrees, about 14.142 on each axis, x right and y up.
TEST_F(DrawTest, TurnedAndScaledEndPoint) {
    ImageRecord* image = at_start(make(100, 100, 12), 20, 80);
    draw("TA45S8R10");
    EXPECT_NEAR(image->last_x, 20 + 20 * std::sqrt(0.5), 1e-4);
    EXPECT_NEAR(image->last_y, 80 - 20 * std::sqrt(0.5), 1e-4);
    EXPECT_EQ(image->draw_angle, 45.0);
    EXPECT_EQ(image->draw_scale, 2.0);
    // Angle and scale stay for the next DRAW; the pen goes on from the cursor.
    draw("R10");
    // A second R10 adds another 20 units at the kept angle, 40·√½ in all.
    EXPECT_NEAR(image->last_x, 20 + 40 * std::sqrt(0.5), 1e-4);
    // CLS puts them back.
    screen_cls(0, 0, 1);
    EXPECT_EQ(image->draw_angle, 0.0);
    EXPECT_EQ(image->draw_scale, 1.0);
}

// C4U10 from (10,10) draws up to (10,0), so (10,5) has colour 4.
TEST_F(DrawTest, ColoursAndPaint) {
    ImageRecord* image = at_start(make(60, 60, 12), 10, 10);
    draw("C4U10");
    EXPECT_EQ(image->draw_color, 4u);
    EXPECT_EQ(at(image, 10, 5), 4u);
    // BM10,10 returns to the corner; the 20-unit square is 80 outline pixels of colour 2, and P9,2
    // from (15,15) fills its 19x19 inside. R3 then ends at 18 and adds no colour-2 pixel although
    // draw_color still reads 2.
    draw("BM10,10C2R20D20L20U20BM+5,5P9,2R3");
    EXPECT_EQ(take_error(), 0u);
    EXPECT_EQ(count(image, 9), 19u * 19u);  // the inside, and the 3-pixel line over it in the fill colour
    EXPECT_EQ(count(image, 2), 4u * 20u);
    EXPECT_EQ(image->draw_color, 2u);                 // PAINT does not change it
    EXPECT_EQ(image->last_x, 18.0f);
    // C takes the low 32 bits of a whole number.
    ImageRecord* rgb = at_start(make(10, 10, 32), 1, 1);
    // 4294967295 is 0xFFFFFFFF, the largest value 32 bits hold; R2 from (1,1) ends at (3,1).
    draw("C4294967295R2");
    EXPECT_EQ(rgb->draw_color, 0xFFFFFFFFu);
    EXPECT_EQ(at(rgb, 3, 1), 0xFFFFFFFFu);
}

TEST_F(DrawTest, SubStringsAndNumbersFromVariables) {
    ImageRecord* image = at_start(make(50, 50, 12), 10, 10);
    const std::string inner = string_reference("R5");
    // X runs R5 to (15,15), then D5 follows in the outer string.
    draw("X" + inner + "D5");
    EXPECT_EQ(take_error(), 0u);
    EXPECT_EQ(image->last_x, 15.0f);
    EXPECT_EQ(image->last_y, 15.0f);
    // Nested: X inside a sub-string.
    const std::string outer = string_reference("X" + inner + "U5");
    // From (15,15) the nested R5 reaches x 20 and U5 brings y back to 10.
    draw("X" + outer);
    EXPECT_EQ(image->last_x, 20.0f);
    EXPECT_EQ(image->last_y, 10.0f);
    // Numbers of every stored type.
    struct NumberCase {
        uint8_t code;
        std::string bytes;
        float moved;
    };
    const int16_t i16 = 7;
    const int8_t i8 = -2;
    const uint32_t u32 = 3;
    const double f64 = 4.5;
    const float f32 = 1.5f;
    const int64_t i64 = 6;
    const long double f80 = 2.0L;
    // Each case stores one value with its code; R then moves by exactly that value from x 20, e.g.
    // the int8 -2 ends at 18.
    const NumberCase numbers[] = {
        {2, std::string(reinterpret_cast<const char*>(&i16), 2), 7},
        {1, std::string(reinterpret_cast<const char*>(&i8), 1), -2},
        {148, std::string(reinterpret_cast<const char*>(&u32), 4), 3},
        {8, std::string(reinterpret_cast<const char*>(&f64), 8), 4.5f},
        {4, std::string(reinterpret_cast<const char*>(&f32), 4), 1.5f},
        {5, std::string(reinterpret_cast<const char*>(&i64), 8), 6},
        {6, std::string(reinterpret_cast<const char*>(&f80), 10), 2},
    };
    for (const NumberCase& n : numbers) {
        SCOPED_TRACE(static_cast<int>(n.code));
        at_start(image, 20, 20);
        const uint16_t offset = number_storage(n.bytes.data(), static_cast<int32_t>(n.bytes.size()));
        draw("R=" + reference(n.code, offset));
        EXPECT_EQ(take_error(), 0u);
        EXPECT_FLOAT_EQ(image->last_x, 20 + n.moved);
    }
    // "=" after a sign or digits, and a reference to a string as a number, are malformed.
    const uint16_t offset = number_storage(&i16, 2);
    // Malformed: "=" after a sign, "=" after digits, "=" naming a code-3 string, and "=" followed
    // by a single byte.
    for (const std::string& bad : {"R-=" + reference(2, offset), "R1=" + reference(2, offset), "R=" + inner,
                                   std::string("R=\x02")}) {
        draw(bad);
        EXPECT_EQ(take_error(), 5u);
    }
}

// R1 draws, then X calls itself until error 6; the cursor stays at 5 while pixel (6,5) keeps the
// R1 line in colour 15.
TEST_F(DrawTest, SelfReferenceEndsInOverflowAtItsDepth) {
    ImageRecord* image = at_start(make(20, 20, 12), 5, 5);
    BasicString* s = string_new_conventional(4, false);
    const std::string self = "X" + reference(3, s->segment_record_offset);
    std::memcpy(s->text, self.data(), 4);
    const auto started = std::chrono::steady_clock::now();
    draw("R1" + self);
    EXPECT_EQ(take_error(), 6u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(image->last_x, 5.0f);  // an error leaves the cursor
    EXPECT_EQ(at(image, 6, 5), 15u);  // what was drawn before stays
}

TEST_F(DrawTest, MalformedCommandsRaiseFiveAndLeaveTheCursor) {
    const char* bad[] = {"A4", "S-1", "C1.5", "Q", "M10", "M", "M10,", "M,5", "T", "TB", "TA", "P1", "P1,",
                         "C", "S", "X", "X\x03", "U-", "U+", "R5.", "C-", "A0.5", "P1.5,2"};
    // Each bad command follows R2, whose line to (7,5) must survive the error 5 while the cursor
    // stays at (5,5).
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        ImageRecord* image = at_start(make(20, 20, 12), 5, 5);
        draw(std::string("R2") + text);
        EXPECT_EQ(take_error(), 5u);
        EXPECT_EQ(image->last_x, 5.0f);
        EXPECT_EQ(at(image, 7, 5), 15u);
    }
    // With destination 0 DRAW raises 5; with error 9 already set, DRAW still leaves 9.
    image_set_destination(0);
    draw("R1");
    EXPECT_EQ(take_error(), 5u);
    error_state.error_number = 9;
    draw("R1");
    EXPECT_EQ(take_error(), 9u);
}

TEST_F(DrawTest, AnErrorAfterAPaintLeavesTheCursorWhereItWas) {
    struct AfterPaint {
        const char* text;
        uint32_t error;
    };
    // The paint stays on the picture and its colour becomes the pen's, but the cursor
    // moves only when a string runs to its end.
    const AfterPaint cases[] = {
        {"P9,2Q", 5},
        {"BR3P9,2Q", 5},
        {"BM3,4P9,2C1.5", 5},
        {"P9,2BD2M10", 5},
        {"P9,2A4", 5},
    };
    // On an empty 20x20 image no pixel has border colour 2, so P9,2 fills all 400; the later error
    // leaves the cursor at (5,6) and draw_color at 15.
    for (const AfterPaint& c : cases) {
        SCOPED_TRACE(c.text);
        ImageRecord* image = at_start(make(20, 20, 12), 5, 6);
        draw(c.text);
        EXPECT_EQ(take_error(), c.error);
        EXPECT_EQ(image->last_x, 5.0f);
        EXPECT_EQ(image->last_y, 6.0f);
        EXPECT_EQ(count(image, 9), 400u);
        EXPECT_EQ(image->draw_color, 15u);
    }
    // The same paint in a string that ends: the cursor is the pen's last point.
    ImageRecord* image = at_start(make(20, 20, 12), 5, 6);
    // Without an error the cursor follows BR3 to (8,6).
    draw("BR3P9,2");
    EXPECT_EQ(take_error(), 0u);
    EXPECT_EQ(image->last_x, 8.0f);
    EXPECT_EQ(image->last_y, 6.0f);
}

// The view starts at (20,20), so cursor (10,10) is pixel (30,30) and R5 ends at (35,30).
TEST_F(DrawTest, PenFollowsViewportAndWindow) {
    ImageRecord* image = make(100, 100, 12);
    graphics_view(20, 20, 79, 79, 0, 0, kViewCorners);
    image->last_x = 10;
    image->last_y = 10;
    draw("R5");
    EXPECT_EQ(at(image, 30, 30), 15u);
    EXPECT_EQ(at(image, 35, 30), 15u);
    EXPECT_EQ(image->last_x, 15.0f);
    // A 0 to 59 window over the 60-pixel view gives one unit per pixel, so D5 lands on (30,35);
    // last_y is compared within 1e-4.
    graphics_window(0, 0, 59, 59, kWindowCorners | kWindowScreen);
    image->last_x = 10;
    image->last_y = 10;
    draw("D5");
    EXPECT_EQ(at(image, 30, 35), 15u);
    EXPECT_NEAR(image->last_y, 15.0f, 1e-4);
}

}  // namespace
