// Test program: INPUT on graphics screens. First on SCREEN 12 with the built-in font over
// a blue row (the cursor inverts its cell and stays), then on a 32-bit screen in a
// TrueType face (the cursor is a one-pixel bar that blinks).
#include "display/fonts.h"
#include "graphics_support.h"
#include "keyboard/keyboard.h"

namespace {

constexpr const char* kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

void say(const char* text) {
    print_bytes(reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(std::strlen(text)), 0);
}

void input_string(BasicString* target) {
    InputTargetList[1] = InputTarget{kInputTypeString, target};
    input_statement(1, 1);
    if (error_state.stop_requested.load() != 0) thread_stop_program();
}

}  // namespace

void program_main() {
    program_prologue();
    BasicString* first = string_new(0, false);
    BasicString* second = string_new(0, false);
    statement(10, [] {
        screen_mode(12, 0, 0, kScreenPassedMode);
        filled(0, 0, 639, 15, 1);
        screen_color(14, 1, 0, 3);
        say("Name? ");
    });
    statement(20, [&] { input_string(first); });
    statement(30, [&] {
        screen_color(15, 0, 0, 3);
        say("Got ");
        print_string(first, 1);
    });
    statement(40, [] {
        const int32_t page = image_new(640, 480, 32, 1);
        screen_mode(page, 0, 0, kScreenPassedMode);
        const int32_t face = font_open(kFace, 20, 0);
        if (face > 0) image_set_font(face, 0, 0);
        say("Type? ");
    });
    statement(50, [&] { input_string(second); });
    wait_for_close(60);
}
