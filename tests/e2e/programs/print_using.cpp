// Test program: a few string-function results and a PRINT USING table, printed the way a
// translated program prints them, then waits for the window to close.
#include <cstdint>
#include <cstring>

#include "program_support.h"
#include "strings/number_text.h"

namespace {

BasicString* text(const char* s) { return string_new_literal(s, static_cast<int32_t>(std::strlen(s))); }

// One PRINT item followed by a semicolon: copied into a fresh string, printed, freed.
void item(BasicString* value) {
    BasicString* copy = string_new(0, false);
    string_assign(copy, value);
    print_make_fit(copy);
    print_string(copy, 0);
    string_free(copy);
}
void item(const char* value) { item(text(value)); }
void end_print() { print_string(string_shared_empty, 1); }

// A PRINT USING statement: each value goes through the template in turn.
struct Using {
    BasicString* templ;
    BasicString* output = string_new(0, false);
    int32_t position = 0;
    explicit Using(const char* t) : templ(text(t)) {}
    Using& s(const char* v) { position = print_using_format(templ, position, output, text(v)); return *this; }
    Using& i(int64_t v) { position = print_using_integer(templ, v, position, output); return *this; }
    Using& f(float v) { position = print_using_single(templ, v, position, output); return *this; }
    Using& d(double v) { position = print_using_double(templ, v, position, output); return *this; }
    Using& x(long double v) { position = print_using_extended(templ, v, position, output); return *this; }
    void end(int32_t end_line = 1) { print_using_output(0, output, end_line); }
};

}  // namespace

void program_main() {
    program_prologue();
    BasicString* word = string_new(0, false);

    statement(10, [] { print_line("String functions and PRINT USING"); });
    // PRINT UCASE$("mixed Case"); " "; LCASE$("SHOUT"); " ["; LTRIM$("   left"); "]["; RTRIM$("right   "); "]"
    statement(20, [] {
        item(string_upper(text("mixed Case")));
        item(" ");
        item(string_lower(text("SHOUT")));
        item(" [");
        item(string_ltrim(text("   left")));
        item("][");
        item(string_rtrim(text("right   ")));
        item("]");
        end_print();
    });
    // PRINT LEFT$(a$, 3); "|"; MID$(a$, 3, 4); "|"; RIGHT$(a$, 4); "|"; STR$(INSTR(a$, "ven")); "|"; STR$(ASC("A"))
    statement(30, [] {
        item(string_left(text("adventure"), 3));
        item("|");
        item(string_mid(text("adventure"), 3, 4, 1));
        item("|");
        item(string_right(text("adventure"), 4));
        item("|");
        item(number_text_int32(string_instr(0, text("adventure"), text("ven"), 0)));
        item("|");
        item(number_text_int32(string_asc(text("A"))));
        end_print();
    });
    // PRINT STRING$(10, "*"); SPACE$(3); CHR$(1); CHR$(2); CHR$(3); "<"
    statement(40, [] {
        item(string_repeat(10, '*'));
        item(string_space(3));
        item(string_concat(string_concat(string_chr(1), string_chr(2)), string_chr(3)));
        item("<");
        end_print();
    });
    // DIM f AS STRING * 8: LSET f = "ab": PRINT "["; f; "]"; : RSET f = "ab": PRINT "["; f; "]";
    // w$ = "xxxxxx": MID$(w$, 2, 3) = "ABCDE": PRINT w$
    static char fixed_text[8];
    BasicString* fixed = string_new_external(fixed_text, 8, false);
    statement(50, [&] {
        string_lset(fixed, text("ab"));
        item("[");
        item(fixed);
        item("]");
        string_rset(fixed, text("ab"));
        item("[");
        item(fixed);
        item("]");
        string_assign(word, text("xxxxxx"));
        string_mid_assign(word, 2, 3, text("ABCDE"), 1);
        item(word);
        end_print();
    });
    // PRINT STR$(CVI(MKI$(-12345))); STR$(CVD(MKD$(2.5))); STR$(CVSMBF(MKSMBF$(-.75)))
    statement(60, [] {
        item(number_text_int16(string_unpack_int16(string_pack_int16(-12345))));
        item(number_text_double(string_unpack_double(string_pack_double(2.5))));
        item(number_text_single(static_cast<float>(string_unpack_old_float(string_pack_old_float(-0.75, 4), 4))));
        end_print();
    });
    statement(70, [] { end_print(); });

    statement(80, [] { print_line("Item           Qty      Price         Total"); });
    const char* row = "\\            \\ ### ###,###.## $$###,###.##";
    statement(90, [&] { Using(row).s("Lantern").i(2).d(12.5).d(25).end(); });
    statement(100, [&] { Using(row).s("Rope (50 feet)").i(1).d(1234.567).d(1234.567).end(); });
    statement(110, [&] { Using(row).s("Gold coins").i(300).d(0.995).d(298.5).end(); });
    statement(120, [&] { Using(row).s("Debt").i(-1).d(-42.005).d(-42.005).end(); });
    statement(130, [&] { Using(row).s("Dragon").i(1000).d(2.5e6).d(2.5e9).end(); });
    statement(140, [] { end_print(); });

    // Fill, signs, exponents of every type, string fields and the template used again.
    statement(150, [] { Using("**$##.## +#.##^^^^ ##.##- & !").d(3.14159).d(12345.678).d(-2.5).s("word").s("Yes").end(); });
    statement(160, [] { Using("[##]").i(5).i(123).i(-7).d(99.5).end(); });
    statement(170, [] { Using("_#_& ##% of 100_!").i(42).end(); });
    statement(180, [] { Using("#.#####^^^^ ").f(1.0f / 3).d(1.0 / 3).x(1.0L / 3).end(); });
    // A formatted text longer than the rest of the row wraps like any PRINT.
    statement(190, [] { Using("Value ########.##### ").d(1.0 / 3).d(2.0 / 3).d(1e5 / 7).d(4).end(); });
    // PRINT STRING$(70, "-"); : PRINT USING "###.##^^^^^"; 123456: the item moves to a new row.
    statement(200, [] {
        item(string_repeat(70, '-'));
        Using("###.##^^^^^").d(123456).end();
    });

    // The pause bit keeps the statement check sleeping until the window is closed.
    error_state.suspend_flags.store(kSuspendPaused);
    error_state.event_pending.store(1);
    for (;;) {
        if (error_state.event_pending.load() != 0) error_statement_check(210);
        frame_delay_ms(10);
    }
}
