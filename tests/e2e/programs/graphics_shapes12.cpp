// Test program: SCREEN 12 shapes — circles, ellipses through the aspect, arcs, pies with
// their radius lines, PAINTed regions inside a circle, a box and a pie, and a DRAW
// picture (a house with a turned, scaled star and a painted roof).
#include "graphics_support.h"

namespace {

constexpr double kPi = 3.141592653589793;

void circle(double x, double y, double r, uint32_t colour, double start = 0, double end = 0, uint32_t extra = 0,
            double aspect = 0) {
    graphics_circle(x, y, r, colour, start, end, aspect, kCircleColour | extra);
}

void draw(const char* text) { graphics_draw(string_new_literal(text, static_cast<int32_t>(std::strlen(text)))); }

}  // namespace

void program_main() {
    program_prologue();
    statement(10, [] { screen_mode(12, 0, 0, kScreenPassedMode); });
    statement(20, [] {
        for (int r = 10; r <= 70; r += 15) circle(90, 90, r, static_cast<uint32_t>(r / 15 + 9));
        circle(250, 90, 70, 14, 0, 0, kCircleAspect, 0.4);
        circle(250, 90, 70, 13, 0, 0, kCircleAspect, 2.5);
    });
    statement(30, [] {
        circle(420, 90, 60, 10, 0, kPi, kCircleStart | kCircleEnd);               // upper half
        circle(420, 110, 60, 12, kPi, 2 * kPi, kCircleStart | kCircleEnd);        // lower half, lower
        circle(560, 90, 60, 11, -kPi / 4, -7 * kPi / 4, kCircleStart | kCircleEnd);  // a pie slice
        graphics_paint(530, 90, 3, 11, kPaintColour | kPaintBorder);
    });
    statement(40, [] {
        circle(90, 260, 70, 15);
        graphics_paint(90, 260, 4, 15, kPaintColour | kPaintBorder);
        circle(90, 260, 30, 14, -kPi / 2, -kPi, kCircleStart | kCircleEnd);
        graphics_paint(75, 245, 14, 0, kPaintColour);
        box(200, 200, 320, 320, 9);
        line(200, 200, 320, 320, 9);
        graphics_paint(290, 230, 1, 9, kPaintColour | kPaintBorder);
        graphics_paint(230, 290, 6, 9, kPaintColour | kPaintBorder);
    });
    // A house drawn with DRAW: walls, a roof painted red, a door, and a turned star.
    statement(50, [] {
        draw("BM400,440 C15 R160 U100 L160 D100 BM400,340 C12 E80 F80 L160 BM+80,-20 P12,12");
        draw("BM460,440 C6 U50 R40 D50 BM470,380 C11 R20 D20 L20 U20");
        draw("BM520,230 C14 S6 TA0 R20 TA144 R20 TA288 R20 TA72 R20 TA216 R20");
        draw("TA0 S4 BM20,460 C10 R10E10F10R10E10F10R10 NU30 H5G5");
    });
    wait_for_close(60);
}
