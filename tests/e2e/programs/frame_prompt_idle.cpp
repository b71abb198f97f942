// Test program: waits at an INPUT prompt with the cursor blinking until the window is
// closed. BASIC source:
//   10 PRINT "Press Return";
//   20 INPUT a%
//   30 GOTO 20
#include "keyboard/keyboard.h"
#include "program_support.h"

void program_main() {
    program_prologue();
    static int16_t answer = 0;
    statement(10, [] {
        static constexpr char kPrompt[] = "Press Return";
        print_string(string_new_literal(kPrompt, sizeof kPrompt - 1), 0);
    });
    for (;;) {
        statement(20, [] {
            InputTargetList[1] = InputTarget{16, &answer};  // a 16-bit INTEGER
            input_statement(1, 1);
        });
        if (error_state.stop_requested.load() != 0) thread_stop_program();
    }
}
