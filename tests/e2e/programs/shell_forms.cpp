// Test program: SHELL in every form with real programs. COMMAND$ names a folder holding
// "code" (exits with its argument) and "gate" (waits for a file, then exits with its
// argument). Each step prints its results, so the window tells the script how far it got.
#include <chrono>
#include <string>

#include "display/display.h"
#include "keyboard/keyboard.h"
#include "program_support.h"
#include "shell/shell.h"

namespace {

std::string folder;

int32_t shell(const std::string& command, uint32_t options) {
    BasicString* text = string_new_literal(command.data(), static_cast<int32_t>(command.size()));
    return shell_run(text, options);
}

std::string inkey() {
    const BasicString* key = key_inkey();
    return std::string(reinterpret_cast<const char*>(key->text), static_cast<size_t>(key->length));
}

void print_text(const std::string& text) { print_line(text.c_str()); }

}  // namespace

void program_main() {
    program_prologue();
    folder.assign(reinterpret_cast<const char*>(command_line->text), static_cast<size_t>(command_line->length));
    const std::string code = folder + "/code";
    const std::string gate = folder + "/gate";

    statement(10, [] {
        screen_locate(0, 0, 1, 0, 0, 4);  // LOCATE , , 1: the cursor shows
        // The script places the window first, then presses a key.
        for (int i = 0; i < 3000 && inkey().empty(); ++i) frame_delay_ms(10);
    });
    statement(20, [&] {
        std::string line = "hidden";
        for (const char* c : {" 0", " 1", " 255"}) line += " " + std::to_string(shell(code + c, kShellHide));
        line += " " + std::to_string(shell("exit 255", kShellHide));
        print_text(line);
    });
    // Shown: the first waits for the script, which looks at both windows meanwhile and
    // types a key into the runtime's window; a loop that still polled would have read it.
    statement(30, [&] {
        std::string line = "shown " + std::to_string(shell(gate + " go1 0", 0));
        const std::string key_at_return = inkey();
        line += " " + std::to_string(shell(code + " 1", 0));
        line += " " + std::to_string(shell("sh -c 'exit 255'", 0));
        print_text(line);
        std::string key_later;
        for (int i = 0; i < 300 && key_later.empty(); ++i) {
            frame_delay_ms(10);
            key_later = inkey();
        }
        print_text("key at return [" + key_at_return + "] later [" + key_later + "]");
    });
    statement(40, [&] { print_text("empty " + std::to_string(shell("", 0))); });
    statement(50, [&] {
        const auto start = std::chrono::steady_clock::now();
        const int32_t hidden = shell("sleep 987.5", kShellHide | kShellDontWait);
        const int32_t shown = shell(code + " 6", kShellDontWait);
        const int32_t reaped = shell("sleep 0.2", kShellHide | kShellDontWait);
        const auto took = std::chrono::steady_clock::now() - start;
        print_text("no-wait " + std::to_string(hidden) + " " + std::to_string(shown) + " " + std::to_string(reaped) +
                   (took < std::chrono::seconds(3) ? " at once" : " slow"));
    });
    statement(60, [] {
        for (int i = 0; i < 3000 && inkey().empty(); ++i) frame_delay_ms(10);  // the window is moved first
        display_request_fullscreen(2);
        print_text("full screen " + std::to_string(display_fullscreen_mode()));
        for (int i = 0; i < 3000 && inkey().empty(); ++i) frame_delay_ms(10);  // the script looks first
    });
    statement(70, [&] {
        const int32_t status = shell(gate + " go2 4", 0);
        print_text("after full screen " + std::to_string(status) + " mode " + std::to_string(display_fullscreen_mode()));
    });
    statement(80, [] { print_text("done"); });
    program_end();
}
