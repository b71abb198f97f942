// Test program: SCREEN 13 drawing — all 256 colours in filled boxes, a changed palette
// entry, lines, a styled line, a framed viewport with window coordinates and 8 x 8 text.
#include "graphics_support.h"

void program_main() {
    program_prologue();
    statement(10, [] { screen_mode(13, 0, 0, kScreenPassedMode); });
    statement(20, [] {
        for (int c = 0; c < 256; ++c) {
            const float x = 4.0f + (c % 16) * 9.0f;
            const float y = 4.0f + (c / 16) * 7.0f;
            filled(x, y, x + 7, y + 5, static_cast<uint32_t>(c));
        }
        image_set_palette_color(255, 0xFFFF8000u, 0, 0);  // the last entry becomes orange
        box(2, 2, 148, 117, 15);
    });
    statement(30, [] {
        for (int i = 0; i <= 10; ++i) line(160, 4, 316, 4.0f + i * 11, static_cast<uint32_t>(32 + i * 4));
        line(160, 130, 316, 130, 44, kLineStyle, 0xE4E4);
        line(160, 136, 316, 190, 40, kLineStyle, 0xF0F0);
    });
    statement(40, [] {
        graphics_view(10, 130, 140, 190, 1, 14, kViewCorners | kViewFill | kViewBorder);
        graphics_window(0, 0, 100, 50, kWindowCorners);
        line(0, 0, 100, 50, 15);
        line(0, 50, 100, 0, 12);
        box(25, 12.5f, 75, 37.5f, 10);
        graphics_window(0, 0, 0, 0, 0);
        graphics_view(0, 0, 0, 0, 0, 0, 0);
    });
    statement(50, [] {
        screen_color(15, 0, 0, 1);
        print_at(160, 150, "SCREEN 13");
        screen_color(255, 0, 0, 1);
        print_at(164, 162, "orange 255");
    });
    wait_for_close(60);
}
