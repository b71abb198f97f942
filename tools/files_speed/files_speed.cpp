// One process running the text-file loop that files_speed.sh also gives the peer
// interpreters, statement by statement as a translated program runs it:
//   OPEN file$ FOR OUTPUT AS #1
//   FOR I = 0 TO lines - 1: PRINT #1, "line number " + STR$(I): NEXT
//   CLOSE #1
//   OPEN file$ FOR INPUT AS #1
//   FOR I = 0 TO lines - 1: LINE INPUT #1, A$: N = N + LEN(A$): NEXT
//   CLOSE #1: PRINT N
// Usage: files_speed FILE [LINES]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "errors/errors.h"
#include "files/files.h"
#include "frame/program_protocol.h"
#include "strings/number_text.h"
#include "strings/strings.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: files_speed FILE [LINES]\n");
        return 2;
    }
    const int64_t lines = argc > 2 ? std::atoll(argv[2]) : 1000000;
    string_engine_init();
    // Variables first: the statements' temporaries are released down to the mark.
    BasicString* name = string_new(0, false);
    BasicString* prefix = string_new(0, false);
    BasicString* a = string_new(0, false);
    string_assign(name, string_new_literal(argv[1], static_cast<int32_t>(std::strlen(argv[1]))));
    string_assign(prefix, string_new_literal("line number ", 12));
    const int32_t mark = string_temporary_mark();
    int64_t n = 0;
    program_statement(mark, 10, [&] { file_open(name, kFileModeOutput, 0, 0, 1, 0, 0); });
    for (int64_t i = 0; i < lines; ++i) {
        program_statement(mark, 20, [&] {
            file_print(1, string_concat(prefix, number_text_int32(static_cast<int32_t>(i))), 0, 0, 1);
        });
    }
    program_statement(mark, 30, [&] { file_close(1); });
    program_statement(mark, 40, [&] { file_open(name, kFileModeInput, 0, 0, 1, 0, 0); });
    for (int64_t i = 0; i < lines; ++i) {
        program_statement(mark, 50, [&] { file_line_input(1, a); });
        program_statement(mark, 60, [&] { n += a->length; });
    }
    program_statement(mark, 70, [&] { file_close(1); });
    if (error_pending()) {
        std::fprintf(stderr, "error %d\n", static_cast<int>(error_state.error_number));
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(n));
    return 0;
}
