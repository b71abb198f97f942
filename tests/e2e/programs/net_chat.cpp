// Test program: a tiny chat over TCP/IP. It connects to the port given on its command
// line at 127.0.0.1, sends every typed line as a message and shows every message it
// receives, until the other side leaves; then it shows what was still on its way and ends.
//
//  10 PRINT "Chat over TCP/IP"
//  20 h = _OPENCLIENT("TCP/IP:" + COMMAND$ + ":127.0.0.1")
//  30 IF h = 0 THEN PRINT "No connection": END
//  40 PRINT "Connected to "; _CONNECTIONADDRESS$(h)
//  50 DO
//  60   k$ = INKEY$
//  70   IF k$ = CHR$(13) THEN PRINT #h, l$: PRINT "me: "; l$: l$ = ""
//  80   IF LEN(k$) = 1 AND k$ >= " " THEN l$ = l$ + k$
//  90   INPUT #h, m$
// 100   IF EOF(h) = 0 THEN PRINT "them: "; m$
// 110   _LIMIT 50
// 120 LOOP WHILE _CONNECTED(h)
// 130 DO: INPUT #h, m$: IF EOF(h) = 0 THEN PRINT "them: "; m$
// 140 LOOP UNTIL EOF(h)
// 150 PRINT "The other side left."
// 160 END
#include <cstring>

#include "files/files.h"
#include "keyboard/keyboard.h"
#include "net/net.h"
#include "numbers/numbers.h"
#include "program_support.h"

namespace {

BasicString* literal(const char* s) { return string_new_literal(s, static_cast<int32_t>(std::strlen(s))); }

// One PRINT item followed by a semicolon.
void item(BasicString* value) {
    BasicString* copy = string_new(0, false);
    string_assign(copy, value);
    print_make_fit(copy);
    print_string(copy, 0);
    string_free(copy);
}
void end_print() { print_string(string_shared_empty, 1); }

int32_t h = 0;
BasicString* typed = nullptr;     // l$
BasicString* key = nullptr;       // k$
BasicString* received = nullptr;  // m$

void show_received() {
    item(literal("them: "));
    item(received);
    end_print();
}

}  // namespace

void program_main() {
    program_prologue();
    typed = string_new(0, false);
    key = string_new(0, false);
    received = string_new(0, false);
    const int32_t mark = program_temporary_mark;

    statement(10, [] { print_line("Chat over TCP/IP"); });
    statement(20, [] {
        h = net_open_client(string_concat(string_concat(literal("TCP/IP:"), command_line), literal(":127.0.0.1")));
    });
    if (program_test(mark, 30, [] { return h == 0; })) {
        statement(30, [] { print_line("No connection"); });
        program_end();
    }
    statement(40, [] {
        item(literal("Connected to "));
        item(net_address(h));
        end_print();
    });
    do {
        statement(60, [] { string_assign(key, key_inkey()); });
        if (program_test(mark, 70, [] { return string_equal(key, string_chr(13)) != 0; })) {
            statement(70, [] { file_print(h, typed, 0, 0, 1); });
            statement(70, [] {
                item(literal("me: "));
                item(typed);
                end_print();
            });
            statement(70, [] { string_assign(typed, literal("")); });
        }
        if (program_test(mark, 80, [] { return key->length == 1 && key->text[0] >= ' '; })) {
            statement(80, [] { string_assign(typed, string_concat(typed, key)); });
        }
        statement(90, [] { file_input_string(h, received); });
        if (program_test(mark, 100, [] { return file_eof(h) == 0; })) statement(100, [] { show_received(); });
        statement(110, [] { timer_limit_rate(50); });
    } while (program_test(mark, 120, [] { return net_connected(h) != 0; }));
    do {
        statement(130, [] { file_input_string(h, received); });
        if (program_test(mark, 130, [] { return file_eof(h) == 0; })) statement(130, [] { show_received(); });
    } while (!program_test(mark, 140, [] { return file_eof(h) != 0; }));
    statement(150, [] { print_line("The other side left."); });
    program_end();
}
