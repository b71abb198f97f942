// Test program: INPUT lines typed through the keyboard layout, dead keys and the input
// method. After each line it prints the line's character codes and every key press the
// program saw meanwhile (the key-hit queue), so the screen shows what arrived.
#include <cstdio>
#include <cstring>
#include <string>

#include "errors/errors.h"
#include "frame/frame.h"
#include "keyboard/keyboard.h"
#include "screen/screen.h"
#include "strings/strings.h"

namespace {

void say(const std::string& text, int32_t end_line) {
    print_bytes(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()), end_line);
}

void input(int32_t count) {
    input_statement(count, 1);
    if (error_state.stop_requested.load() != 0) thread_stop_program();
}

// Presses since the last call: character codes in decimal, other key codes in
// hexadecimal with an "x" in front. Releases and the keys that type nothing by
// themselves (Shift, lock keys, dead keys: codes 100000 to 299999) are left out, so a
// line stays short.
std::string presses() {
    std::string out;
    for (int32_t value = key_hit_pop(); value != 0; value = key_hit_pop()) {
        if (value < 0 || (value >= 100000 && value < 300000)) continue;
        char item[24];
        if (value <= 255) {
            std::snprintf(item, sizeof item, "%d", value);
        } else {
            std::snprintf(item, sizeof item, "x%X", static_cast<unsigned>(value));
        }
        if (!out.empty()) out += ',';
        out += item;
    }
    return out;
}

}  // namespace

void program_main() {
    program_prologue();
    for (int round = 0;; ++round) {
        // Three rows a round; a fresh screen before the rows run out.
        if (round % 7 == 0) screen_cls(0, 0, 0);
        presses();
        BasicString* line = string_new(0, false);
        say("Text? ", 0);
        InputTargetList[1] = InputTarget{kInputTypeString, line};
        input(1);
        std::string codes = "Codes=";
        for (int32_t i = 0; i < line->length; ++i) {
            codes += (i == 0 ? "" : ",") + std::to_string(line->text[i]);
        }
        say(codes, 1);
        say("Keys=" + presses(), 1);
    }
}
