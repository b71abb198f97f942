// Test program: a conversation over serial port 1 (a pty pair in the test).
// BASIC source:
//   100 OPEN "COM1:9600,N,8,1,DS20000" FOR RANDOM AS #1 LEN = 4
//   110 PRINT #1, "HELLO FROM BASIC"
//   120 W& = &H4030201: PUT #1, , W&
//   130 LINE INPUT #1, A$
//   140 PRINT "LINE: "; A$
//   150 GET #1, , V&
//   160 PRINT "GOT: "; HEX$(V&)
//   170 B$ = INPUT$(5, #1)
//   180 PRINT "CHARS: "; B$
//   190 PRINT "LOC:"; LOC(1)
//   200 CLOSE #1
//   210 PRINT "DONE"
//   220 END
#include <cstdio>

#include "files/files.h"
#include "program_support.h"

namespace {

BasicString* literal(const char* text) { return string_new_literal(text, static_cast<int32_t>(std::strlen(text))); }

void print_text(const char* label, const BasicString* s) {
    print_bytes(reinterpret_cast<const uint8_t*>(label), static_cast<int32_t>(std::strlen(label)), 0);
    print_bytes(s->text, s->length, 1);
}

BasicString* a_text = nullptr;
BasicString* b_text = nullptr;
int32_t w_long = 0;
int32_t v_long = 0;

}  // namespace

void program_main() {
    program_prologue();
    a_text = string_new(0, false);
    b_text = string_new(0, false);
    statement(100, [] {
        file_open(literal("COM1:9600,N,8,1,DS20000"), kFileModeRandom, kFileAccessDefault, kFileLockDefault, 1, 4, 1);
    });
    statement(110, [] { file_print(1, literal("HELLO FROM BASIC"), 0, 0, 1); });
    statement(120, [] {
        w_long = 0x04030201;
        file_put(1, 0, 0, &w_long, sizeof w_long);
    });
    statement(130, [] { file_line_input(1, a_text); });
    statement(140, [] { print_text("LINE: ", a_text); });
    statement(150, [] { file_get(1, 0, 0, &v_long, sizeof v_long); });
    statement(160, [] {
        char text[32];
        std::snprintf(text, sizeof text, "GOT: %X", static_cast<uint32_t>(v_long));
        print_line(text);
    });
    statement(170, [] { string_assign(b_text, file_input_chars(5, 1)); });
    statement(180, [] { print_text("CHARS: ", b_text); });
    statement(190, [] {
        char text[32];
        std::snprintf(text, sizeof text, "LOC: %lld", static_cast<long long>(file_loc(1)));
        print_line(text);
    });
    statement(200, [] { file_close(1); });
    statement(210, [] { print_line("DONE"); });
    program_end();
}
