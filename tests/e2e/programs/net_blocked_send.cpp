// Test program: a PUT to a peer that never reads, which waits for room for good; the
// window's close button must still end the process at once.
//
//  10 PRINT "Blocked send over TCP/IP"
//  20 h = _OPENCLIENT("TCP/IP:" + COMMAND$ + ":127.0.0.1")
//  30 IF h = 0 THEN PRINT "No connection": END
//  40 a$ = SPACE$(64000000)
//  50 PRINT "Sending"
//  60 PUT #h, , a$
//  70 PRINT "Sent"
//  80 END
#include <cstring>

#include "files/files.h"
#include "net/net.h"
#include "program_support.h"

namespace {

BasicString* literal(const char* s) { return string_new_literal(s, static_cast<int32_t>(std::strlen(s))); }

int32_t h = 0;
BasicString* block = nullptr;  // a$

}  // namespace

void program_main() {
    program_prologue();
    block = string_new(0, false);
    const int32_t mark = program_temporary_mark;

    statement(10, [] { print_line("Blocked send over TCP/IP"); });
    statement(20, [] {
        h = net_open_client(string_concat(string_concat(literal("TCP/IP:"), command_line), literal(":127.0.0.1")));
    });
    if (program_test(mark, 30, [] { return h == 0; })) {
        statement(30, [] { print_line("No connection"); });
        program_end();
    }
    statement(40, [] { string_assign(block, string_space(64000000)); });
    statement(50, [] { print_line("Sending"); });
    statement(60, [] { file_put_string(h, 0, 0, block); });
    statement(70, [] { print_line("Sent"); });
    program_end();
}
