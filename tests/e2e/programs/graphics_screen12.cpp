// Test program: SCREEN 12 drawing — a palette strip, lines in every octant, styled lines,
// boxes and filled boxes with corners in either order, a framed viewport with window
// coordinates (y up), lines clipped by a second viewport, text at pixel positions and PRINT.
#include <cmath>

#include "graphics_support.h"

void program_main() {
    program_prologue();
    statement(10, [] { screen_mode(12, 0, 0, kScreenPassedMode); });
    statement(20, [] {
        for (int c = 0; c < 16; ++c) filled(c * 40.0f, 0, c * 40.0f + 39, 23, static_cast<uint32_t>(c));
        box(0, 0, 639, 23, 15);
    });
    // A star: sixteen lines out of one centre, through all eight octants.
    statement(30, [] {
        const int ends[16][2] = {{100, 30},  {100, -30}, {-100, 30}, {-100, -30}, {30, 100},  {30, -100},
                                 {-30, 100}, {-30, -100}, {100, 0},  {-100, 0},   {0, 100},   {0, -100},
                                 {70, 70},   {-70, 70},   {70, -70}, {-70, -70}};
        for (int i = 0; i < 16; ++i) line(130, 150, 130.0f + ends[i][0], 150.0f + ends[i][1], static_cast<uint32_t>(9 + i % 6));
    });
    statement(40, [] {
        const uint32_t styles[4] = {0xAAAA, 0xF0F0, 0xFF18, 0x8001};
        for (int i = 0; i < 4; ++i) line(260, 40.0f + i * 8, 620, 40.0f + i * 8, 14, kLineStyle, styles[i]);
        line(260, 80, 620, 120, 11, kLineStyle, 0xCCCC);
    });
    statement(50, [] {
        box(260, 130, 360, 200, 12);
        filled(470, 200, 380, 130, 9);   // corners the other way round
        box(490, 200, 610, 130, 10);
        filled(500, 140, 600, 190, 2);
    });
    // Viewport with a fill and a frame; window coordinates with y up.
    statement(60, [] {
        graphics_view(20, 260, 300, 460, 1, 15, kViewCorners | kViewFill | kViewBorder);
        graphics_window(-10, -10, 10, 10, kWindowCorners);
        line(-10, 0, 10, 0, 7);
        line(0, -10, 0, 10, 7);
        box(-5, -5, 5, 5, 14);
        line(-8, -8, 8, 8, 12);          // lower left to upper right
        for (int i = 0; i <= 20; ++i) pset(-10.0f + i, 9, 15);  // a dotted row along the top
        graphics_window(0, 0, 0, 0, 0);
        graphics_view(0, 0, 0, 0, 0, 0, 0);
    });
    // Lines from far away clipped by a viewport with absolute coordinates.
    statement(70, [] {
        graphics_view(340, 260, 620, 460, 8, 7, kViewCorners | kViewScreen | kViewFill | kViewBorder);
        line(-1e9f, 300, 1e9f, 420, 14);
        line(480, -1e9f, 480, 1e9f, 13);
        line(-2000, -1000, 2000, 1300, 10, kLineStyle, 0xFF00);
        filled(600, 440, 5000, 5000, 4);
        graphics_view(0, 0, 0, 0, 0, 0, 0);
    });
    statement(80, [] {
        screen_color(15, 0, 0, 1);
        print_at(262, 210, "Text at pixel (262,210)");
        screen_color(11, 0, 0, 1);
        print_at(263, 230, "print mode both, then glyphs only:");
        filled(540, 226, 639, 250, 4);
        image_set_print_mode(2, 0, 0);
        screen_color(14, 0, 0, 1);
        print_at(546, 230, "OVER");
        image_set_print_mode(1, 0, 0);
    });
    // PRINT on a graphics page: the text cursor's cells, in the foreground colour.
    statement(85, [] {
        screen_color(13, 0, 0, 1);
        screen_locate(3, 1, 0, 0, 0, 3);
        print_line("PRINT at row 3");
    });
    wait_for_close(90);
}
