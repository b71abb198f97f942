// Test program: writes a text file and a RANDOM file in its folder, reads both back with
// LINE INPUT #, INPUT #, GET, LOF and LOC, prints what it read, then ENDs.
//
//   OPEN "roundtrip.txt" FOR OUTPUT AS #1
//   PRINT #1, "Apples", 12
//   PRINT #1, "Pears and plums"
//   PRINT #1, -3.5
//   CLOSE #1
//   OPEN "roundtrip.dat" FOR RANDOM AS #2 LEN = 16
//   PUT #2, 1, first$ : PUT #2, 2, second$
//   OPEN "roundtrip.txt" FOR INPUT AS #3
//   LINE INPUT #3, a$ : INPUT #3, b$ : INPUT #3, n!
//   GET #2, 2, c$
//   PRINT ... : END
#include <cstdio>
#include <cstring>
#include <string>

#include "files/files.h"
#include "keyboard/keyboard.h"
#include "program_support.h"
#include "strings/number_text.h"

namespace {

BasicString* text(const char* t) { return string_new_literal(t, static_cast<int32_t>(std::strlen(t))); }

std::string value_of(const BasicString* s) {
    return s->length == 0 ? std::string() : std::string(reinterpret_cast<const char*>(s->text), static_cast<size_t>(s->length));
}

// PRINT "label"; "[" value "]"
void print_bracketed(const char* label, const BasicString* value) {
    const std::string line = std::string(label) + "[" + value_of(value) + "]";
    print_line(line.c_str());
}

void print_number_line(const char* label, BasicString* number) {
    const std::string line = std::string(label) + value_of(number);
    print_line(line.c_str());
}

}  // namespace

void program_main() {
    program_prologue();
    BasicString* a = string_new(0, false);
    BasicString* b = string_new(0, false);
    BasicString* c = string_new(0, false);
    float n = 0;

    statement(10, [] { print_line("Files: written, read back and shown"); });
    statement(20, [] { file_open(text("roundtrip.txt"), kFileModeOutput, 0, 0, 1, 0, 0); });
    statement(30, [] {
        file_print(1, text("Apples"), 0, 1, 0);
        file_print(1, number_text_int16(12), 1, 0, 1);
    });
    statement(40, [] { file_print(1, text("Pears and plums"), 0, 0, 1); });
    statement(50, [] { file_print(1, number_text_single(-3.5f), 1, 0, 1); });
    statement(60, [] { file_close(1); });
    statement(70, [] { file_open(text("roundtrip.dat"), kFileModeRandom, 0, 0, 2, 16, 1); });
    statement(80, [] { file_put_string(2, 1, 1, text("first record")); });
    statement(90, [] { file_put_string(2, 2, 1, text("second")); });
    statement(100, [] { file_open(text("roundtrip.txt"), kFileModeInput, 0, 0, 3, 0, 0); });
    statement(110, [&] { file_line_input(3, a); });
    statement(120, [&] { file_input_string(3, b); });
    statement(130, [&] {
        const long double value = file_input_number(3, kInputTypeFloat | 32);
        if (!error_pending()) n = static_cast<float>(value);
    });
    statement(140, [&] { file_get_string(2, 2, 1, c); });

    statement(150, [&] { print_bracketed("LINE INPUT #3: ", a); });
    statement(160, [&] { print_bracketed("INPUT #3 text: ", b); });
    statement(170, [&] { print_number_line("INPUT #3 number:", number_text_single(n)); });
    statement(180, [] { print_number_line("EOF(3):", number_text_int16(static_cast<int16_t>(file_eof(3)))); });
    statement(190, [&] { print_bracketed("GET #2, 2: ", c); });
    statement(200, [] { print_number_line("LOF(2):", number_text_int32(static_cast<int32_t>(file_lof(2)))); });
    statement(210, [] { print_number_line("LOC(2):", number_text_int32(static_cast<int32_t>(file_loc(2)))); });
    statement(220, [] { print_number_line("FREEFILE:", number_text_int16(static_cast<int16_t>(file_free_number()))); });
    // END closes every file.
    program_end();
}
