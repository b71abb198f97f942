// Test program: OPEN of a serial port with a bad option string, then of a port whose
// device is missing.
// BASIC source:
//   100 PRINT "opening the ports"
//   110 OPEN "COM1:9600,X,8,1" FOR RANDOM AS #1   ' Bad file name
//   120 OPEN "COM9:9600,N,8,1" FOR RANDOM AS #2   ' Device unavailable (no such device)
//   130 PRINT "after the opens"
//   140 END
#include "files/files.h"
#include "program_support.h"

namespace {

void open_random(const char* name, int32_t n) {
    BasicString* s = string_new_literal(name, static_cast<int32_t>(std::strlen(name)));
    file_open(s, kFileModeRandom, kFileAccessDefault, kFileLockDefault, n, -1, 0);
}

}  // namespace

void program_main() {
    program_prologue();
    statement(100, [] { print_line("opening the ports"); });
    statement(110, [] { open_random("COM1:9600,X,8,1", 1); });
    statement(120, [] { open_random("COM9:9600,N,8,1", 2); });
    statement(130, [] { print_line("after the opens"); });
    program_end();
}
