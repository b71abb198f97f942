// Test program: a 640 x 480 32-bit image made the screen — opaque bands, overlapping
// translucent boxes, translucent and styled lines, and text at pixel positions in the
// built-in font and in a TrueType face blended over the picture.
#include "display/fonts.h"
#include "graphics_support.h"

namespace {

constexpr const char* kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

}  // namespace

void program_main() {
    program_prologue();
    statement(10, [] {
        const int32_t page = image_new(640, 480, 32, 1);
        screen_mode(page, 0, 0, kScreenPassedMode);
    });
    statement(20, [] {
        for (int i = 0; i < 8; ++i) {
            const uint32_t v = static_cast<uint32_t>(i * 32);
            filled(0, i * 60.0f, 639, i * 60.0f + 59, 0xFF000000u | (v << 16) | ((255 - v) << 8) | 0x40);
        }
    });
    statement(30, [] {
        filled(40, 40, 300, 240, 0x80FF0000u);
        filled(160, 120, 420, 320, 0x6000FF00u);
        filled(100, 180, 360, 380, 0xC00000FFu);
        filled(440, 60, 600, 200, 0x00FFFFFFu);   // fully transparent: no change
        filled(460, 80, 580, 180, 0xFFFFFFFFu);
        filled(470, 90, 570, 170, 0x7F000000u);   // the even-mix path
    });
    statement(40, [] {
        for (int i = 0; i < 20; ++i) line(0, 400.0f + i * 3, 639, 330.0f + i * 3, 0x40FFFFFFu);
        line(20, 460, 620, 460, 0xFFFFFF00u, kLineStyle, 0xF0F0);
        box(10, 10, 629, 469, 0xC0FFFFFFu);
    });
    statement(50, [] {
        screen_color(0xFFFFFF00u, 0x80000000u, 0, 3);
        print_at(440, 220, "Built-in 8x16 font");
        const int32_t face = font_open(kFace, 24, 0);
        if (face > 0) {
            image_set_font(face, 0, 0);
            screen_color(0xFFFFFFFFu, 0x00000000u, 0, 3);
            image_set_print_mode(2, 0, 0);
            print_at(430, 250, "TrueType text");
            screen_color(0xC0FF80FFu, 0x00000000u, 0, 3);
            print_at(60, 415, "blended over the bands");
        }
    });
    wait_for_close(60);
}
