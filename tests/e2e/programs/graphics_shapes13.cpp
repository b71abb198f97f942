// Test program: SCREEN 13 shapes — circles drawn with the mode's 5:6 pixel aspect,
// arcs and pies, painted regions, and a DRAW figure turned with A and TA.
#include "graphics_support.h"

namespace {

constexpr double kPi = 3.141592653589793;

// The aspect argument is always 0 and no aspect flag is set; start and end angles only count when
// the caller adds kCircleStart or kCircleEnd to extra.
void circle(double x, double y, double r, uint32_t colour, double start = 0, double end = 0, uint32_t extra = 0) {
    graphics_circle(x, y, r, colour, start, end, 0, kCircleColour | extra);
}

void draw(const char* text) { graphics_draw(string_new_literal(text, static_cast<int32_t>(std::strlen(text)))); }

}  // namespace

void program_main() {
    program_prologue();
    statement(10, [] { screen_mode(13, 0, 0, kScreenPassedMode); });
    statement(20, [] {
        for (int i = 0; i < 6; ++i) circle(60, 60, 10.0 + i * 9, static_cast<uint32_t>(32 + i * 8));
        // Redrawing the innermost ring (radius 10) in colour 40 gives the PAINT below a border
        // colour that stops the fill at that ring.
        circle(60, 60, 10, 40);
        graphics_paint(60, 60, 44, 40, kPaintColour | kPaintBorder);
    });
    statement(30, [] {
        circle(170, 60, 45, 14, kPi / 6, 5 * kPi / 6, kCircleStart | kCircleEnd);
        // Negative angles make a pie whose radius lines close the region, so the PAINT at (170,90)
        // stays inside it.
        circle(170, 70, 45, 10, -7 * kPi / 6, -11 * kPi / 6, kCircleStart | kCircleEnd);
        graphics_paint(170, 90, 2, 10, kPaintColour | kPaintBorder);
        circle(265, 60, 40, 12, -0.5, -5.8, kCircleStart | kCircleEnd);
        graphics_paint(250, 60, 4, 12, kPaintColour | kPaintBorder);
    });
    statement(40, [] {
        // BM+5,-5 moves inside the drawn box before P9,15 fills it with 9 up to border colour 15.
        draw("BM20,180 C15 R40 U30 L40 D30 BM+5,-5 P9,15");
        draw("BM110,170 C13 A0 R20 A1 R20 A2 R20 A3 R20");
        draw("BM190,170 C11 S8 TA30 R10 TA150 R10 TA270 R10 S4 TA0");
        draw("BM250,185 C100 NE15 NF15 NG15 NH15 NU20 ND10 NL20 NR20");
    });
    wait_for_close(50);
}
