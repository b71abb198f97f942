// Test program: has an ON ERROR handler installed but no handler to enter, and fails a
// statement; the process must end with status 99 through the ordinary shutdown. At exit
// it writes to the file named by FRAME_HANDLER_REPORT which runtime threads had finished.
// BASIC source:
//   10 ON ERROR GOTO (a handler this program lacks)
//   20 ERROR 53
#include <cstdio>
#include <cstdlib>

#include "program_support.h"

namespace {

void write_report() {
    const char* path = std::getenv("FRAME_HANDLER_REPORT");
    if (path == nullptr) return;
    if (std::FILE* out = std::fopen(path, "w")) {
        std::fprintf(out, "finished_mask=%u\n", frame_state.finished_mask.load());
        std::fclose(out);
    }
}

}  // namespace

void program_main() {
    program_prologue();
    std::atexit(write_report);
    statement(10, [] { error_state.handler_installed = 1; });
    statement(20, [] { error_raise(53); });
    for (;;) frame_delay_ms(100);  // not reached: the statement check stops the program
}
