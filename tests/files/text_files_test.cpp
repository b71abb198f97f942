// Sequential text files: PRINT # zones and columns, LINE INPUT # over every line end,
// INPUT # of quoted and plain strings and of every numeric type, and the end mark.
#include <cmath>
#include <limits>
#include <vector>

#include "file_fixture.h"
#include "frame/program_protocol.h"
#include "keyboard/keyboard.h"

namespace {

// Numeric target codes for file_input_number. The low bits give the width in bits, and
// kInputTypeUnsigned or kInputTypeFloat mark unsigned or floating targets. A code with neither
// flag, such as kInt16 = 16, is read as a signed integer.
constexpr uint32_t kInt16 = 16;
constexpr uint32_t kInt32 = 32;
constexpr uint32_t kInt64 = 64;
constexpr uint32_t kUInt8 = kInputTypeUnsigned | 8;
constexpr uint32_t kSingle = kInputTypeFloat | 32;
constexpr uint32_t kDouble = kInputTypeFloat | 64;

}  // namespace

// Every case reads through #1. The helpers write a file, open it for input and read one item into
// a fresh variable. Errors are left in error_state for the test to take.
class TextFileTest : public FileTest {
protected:
    // Opens a file holding `content` FOR INPUT as #1.
    void input_file(const std::string& content) {
        // Each case reuses number 1, so the previous case's file is closed before the number is
        // opened again. Only the open's error is checked below.
        file_close(1);
        write_file(path("in.txt"), content);
        open("in.txt", kFileModeInput, 1);
        ASSERT_EQ(take_error(), 0u);
    }
    // Reads into a new variable each time, so an empty result after an error is not text left over
    // from the previous read.
    std::string line_input() {
        BasicString* v = variable();
        file_line_input(1, v);
        return text_of(v);
    }
    std::string input_string() {
        BasicString* v = variable();
        file_input_string(1, v);
        return text_of(v);
    }
};

// Zones are 14 columns wide and start at columns 1, 15, 29 and so on, and print_column is 1-based.
// For "AB" with a zone, the column after the text is 3, so 12 blanks reach 15. Thirteen characters
// end at column 14 and need one blank. Fourteen characters end on column 15, a zone start, so a
// full zone of 14 blanks moves on to 29.
TEST_F(TextFileTest, PrintZonesColumnsAndLineEnds) {
    // The three flags match file_print's last three arguments: a blank after the text, padding to
    // the next zone, and a CR LF.
    struct Item {
        const char* text;
        int32_t space_after, zone, new_line;
    };
    struct Case {
        const char* what;
        std::vector<Item> items;
        std::string bytes;
        int64_t column_after;
    };
    const std::vector<Case> cases = {
        {"a zone item from column 1", {{"AB", 0, 1, 0}}, "AB" + std::string(12, ' '), 15},
        {"next item starts at column 15", {{"AB", 0, 1, 0}, {"C", 0, 0, 1}}, "AB" + std::string(12, ' ') + "C\r\n", 1},
        {"13 characters end the zone one short", {{"1234567890123", 0, 1, 0}}, "1234567890123 ", 15},
        {"an item ending on a zone boundary skips a zone", {{"12345678901234", 0, 1, 0}}, "12345678901234" + std::string(14, ' '), 29},
        {"a space after", {{"-5", 1, 0, 0}, {"x", 0, 0, 0}}, "-5 x", 5},
        {"space and zone", {{"7", 1, 1, 0}}, "7" + std::string(13, ' '), 15},
        {"a line end resets the column", {{"abc", 0, 0, 1}, {"d", 0, 1, 0}}, "abc\r\nd" + std::string(13, ' '), 15},
        {"CR in the text restarts the column, LF keeps it", {{"xy\rab\nc", 0, 1, 0}}, "xy\rab\nc" + std::string(11, ' '), 15},
        {"an empty item with a zone", {{"", 0, 1, 0}}, std::string(14, ' '), 15},
        {"an empty line", {{"", 0, 0, 1}}, "\r\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open("p.txt", kFileModeOutput, 1);
        for (const Item& item : c.items) file_print(1, bstr(item.text), item.space_after, item.zone, item.new_line);
        EXPECT_EQ(take_error(), 0u);
        // The column is read from the file's record before CLOSE, so it is the column after the
        // last item of the case.
        EXPECT_EQ(file_record(file_number_record(1)).print_column, c.column_after);
        file_close(1);
        EXPECT_EQ(read_file(path("p.txt")), c.bytes);
    }
    // Long texts are written in pieces but come out the same.
    open("p.txt", kFileModeOutput, 1);
    const std::string long_text(5000, 'L');
    file_print(1, bstr(long_text), 1, 1, 1);
    // 5000 L's leave the column at 5001 and the blank after moves it to 5002. With 5002 % 14 = 4
    // the expression gives 2 + 14 - 4 = 12 blanks: the one after the text plus eleven that reach
    // the zone start 5013.
    EXPECT_EQ(read_file(path("p.txt")), long_text + std::string(5002 % 14 ? 2 + 14 - 5002 % 14 : 2, ' ') + "\r\n");
}

TEST_F(TextFileTest, FormattedPiecesKeepTheColumnForTheNextItem) {
    open("u.txt", kFileModeOutput, 1);
    file_print_formatted(1, bstr("  3.50"), 0);
    // The formatted piece "  3.50" moves the column from 1 to 7 and "x" moves it to 8. The zone
    // then pads 7 blanks to 15, so file_print_formatted must advance the same column that
    // file_print uses.
    file_print(1, bstr("x"), 0, 1, 0);
    file_print_formatted(1, bstr("**12"), 1);
    file_close(1);
    EXPECT_EQ(read_file(path("u.txt")), "  3.50x" + std::string(7, ' ') + "**12\r\n");
}

TEST_F(TextFileTest, LineInputAcceptsEveryLineEnd) {
    const struct {
        const char* what;
        std::string content;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR LF", "abc\r\ndef", {"abc", "def"}},
        {"LF", "abc\ndef\n", {"abc", "def"}},
        {"CR", "abc\rdef\r", {"abc", "def"}},
        {"LF CR", "abc\n\rdef\n\r", {"abc", "def"}},
        {"CR CR is two ends", "abc\r\rdef", {"abc", "", "def"}},
        {"LF LF is two ends", "abc\n\ndef", {"abc", "", "def"}},
        {"CR LF LF", "a\r\n\nb", {"a", "", "b"}},
        {"blanks and tabs are kept", "  a\tb  \r\n", {"  a\tb  "}},
        {"an empty first line", "\r\nx", {"", "x"}},
        {"the mark ends the text", std::string("one\r\ntwo") + char(26) + "three\r\n", {"one", "two"}},
        {"the mark right after a line end", std::string("one\r\n") + char(26), {"one"}},
    };
    // In the cases, LF CR counts as one line end, while CR CR and LF LF count as two. End mark 26
    // stops the text even when more bytes follow it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        input_file(c.content);
        for (const std::string& expected : c.lines) {
            EXPECT_EQ(line_input(), expected);
            EXPECT_EQ(take_error(), 0u);
        }
        // After the last line, EOF is -1, and one more LINE INPUT # gives empty text with error
        // 62.
        EXPECT_EQ(file_eof(1), -1);
        EXPECT_EQ(line_input(), "");
        EXPECT_EQ(take_error(), 62u);
    }
}

TEST_F(TextFileTest, ADosFileWithAFinalMarkReadsToItsEndWithoutError) {
    const std::string content = std::string("first line\r\nsecond line\r\n") + char(26);
    input_file(content);
    std::vector<std::string> lines;
    int guard = 0;
    // The guard caps the loop at 10 reads, so an EOF that never turns true fails the test instead
    // of hanging it.
    while (file_eof(1) == 0 && guard++ < 10) {
        lines.push_back(line_input());
        ASSERT_EQ(take_error(), 0u);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"first line", "second line"}));
    EXPECT_EQ(file_loc(1), 1);
    // Straight to the mark with SEEK: no read has seen it yet, EOF still does.
    input_file(content);
    // The position equals the text's size, which lands on the final mark byte without reading it.
    file_seek(1, static_cast<int64_t>(content.size()));
    EXPECT_EQ(file_record(file_number_record(1)).end_of_file, 0);
    // file_eof reports -1 here while the record's end_of_file flag is still 0. EOF therefore does
    // not depend only on the flag that reads set.
    EXPECT_EQ(file_eof(1), -1);
}

TEST_F(TextFileTest, InputStringsQuotedAndPlain) {
    const struct {
        const char* what;
        std::string content;
        std::vector<std::string> items;
    } cases[] = {
        {"quoted item with trailing junk", "  \"a,b\"x, c", {"a,b", "c"}},
        {"plain items lose blanks around them", "  one  ,\ttwo\t,three  \r\nfour", {"one", "two", "three", "four"}},
        {"a quoted item spans line ends", "\"x\r\ny\",z", {"x\r\ny", "z"}},
        {"an unclosed quote runs to the end", "\"abc", {"abc"}},
        {"empty items between commas", ",,x", {"", "", "x"}},
        {"LF CR after an item", "a\n\rb", {"a", "b"}},
        {"quote inside a plain item is kept", "ab\"c\"d,e", {"ab\"c\"d", "e"}},
        {"the mark ends an item", std::string("ab") + char(26) + "cd", {"ab"}},
    };
    // A quoted item drops everything after its closing quote up to the comma. A quote that starts
    // inside a plain item is kept as text. After the last item, one more read gives empty text and
    // error 62.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        input_file(c.content);
        for (const std::string& expected : c.items) {
            EXPECT_EQ(input_string(), expected);
            EXPECT_EQ(take_error(), 0u);
        }
        EXPECT_EQ(input_string(), "");
        EXPECT_EQ(take_error(), 62u);
    }
}

TEST_F(TextFileTest, InputNumbersFollowTheSeparatorRules) {
    // A blank ends a number just as a comma or line end does. &HFF is read as hexadecimal 255.
    input_file("1 2,3\r\n&HFF");
    for (long double expected : {1.0L, 2.0L, 3.0L, 255.0L}) {
        EXPECT_EQ(file_input_number(1, kInt32), expected);
        EXPECT_EQ(take_error(), 0u);
    }
    EXPECT_EQ(file_eof(1), -1);
    file_input_number(1, kInt32);
    EXPECT_EQ(take_error(), 62u);

    const struct {
        const char* what;
        std::string content;
        std::vector<long double> values;
    } cases[] = {
        {"blanks before a comma", "1   ,  2", {1, 2}},
        {"junk after a number is dropped", "12abc,7", {12, 7}},
        {"tabs are not skipped before a number", "\t5,6", {0, 6}},
        {"a lone ampersand is 0", "&x,4", {0, 4}},
        {"octal and lower-case radix", "&o17 &h1f", {15, 31}},
        {"exponents", "1.5E2 -2.5d-1 +.5e+1", {150, -0.25L, 5}},
        {"a second point ends the number", "1.2.3,9", {1.2L, 9}},
        {"blank then line end", "4 \r\n5", {4, 5}},
        {"the mark ends a number", std::string("42") + char(26) + "7", {42}},
        {"a number without digits is 0", "-,+,.", {0, 0, 0}},
    };
    // In the tab case, the tab stops the first read, which yields 0, and the read after it finds
    // 6. EXPECT_NEAR with 1e-12 allows for values such as 1.2 and -0.25 passing through double.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        input_file(c.content);
        for (long double expected : c.values) {
            EXPECT_NEAR(static_cast<double>(file_input_number(1, kDouble)), static_cast<double>(expected), 1e-12);
            EXPECT_EQ(take_error(), 0u);
        }
    }
}

// Error 6 is overflow, and the value is only compared when no error is raised. In the Int16 cases,
// 2.5 gives 2 and 3.5 gives 4, so halves go to the even neighbour. &H9C40 is 40000 and wraps to
// 40000 - 65536 = -25536, but &H10000 needs 17 bits and overflows.
TEST_F(TextFileTest, NumericTargetsConvertOrOverflow) {
    const struct {
        std::string text;
        uint32_t type;
        uint32_t error;
        long double value;
    } cases[] = {
        {"1E309", kDouble, 6, 0},
        {"1.7976931348623157E308", kDouble, 0, 1.7976931348623157e308},
        {"1.7976931348623158E308", kDouble, 6, 0},
        {"1E-400", kDouble, 0, 0},
        {"-1E39", kSingle, 6, 0},
        {"3.4E38", kSingle, 0, static_cast<float>(3.4e38)},
        {"40000", kInt16, 6, 0},
        {"-32768", kInt16, 0, -32768},
        {"32767.5", kInt16, 6, 0},
        {"2.5", kInt16, 0, 2},
        {"3.5", kInt16, 0, 4},
        {"&H9C40", kInt16, 0, -25536},
        {"&HFFFF", kInt16, 0, -1},
        {"&H10000", kInt16, 6, 0},
        {"255", kUInt8, 0, 255},
        {"256", kUInt8, 6, 0},
        {"-1", kUInt8, 6, 0},
        {std::string(257, '7'), kDouble, 6, 0},
        {"000" + std::string(256, '1'), kDouble, 0, 1.1111111111111111e255},
        {"1E" + std::string(19, '0'), kDouble, 6, 0},
        {"&H" + std::string(17, 'F'), kInt64, 6, 0},
        {"&O1" + std::string(21, '7'), kInt64, 0, -1},
        {"&O2" + std::string(21, '7'), kInt64, 6, 0},
    };
    // 257 sevens make a value near 7.8E256, well inside the double range, yet it overflows. 256
    // significant ones after leading zeros read fine, so the cases set a limit of 256 significant
    // digits rather than a limit on size. &O1 followed by 21 sevens is 1 + 63 = 64 set bits, which
    // is -1. &O2 needs 65 bits.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        input_file(c.text);
        const long double value = file_input_number(1, c.type);
        EXPECT_EQ(take_error(), c.error);
        if (c.error == 0) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST_F(TextFileTest, SixtyFourBitTargetsKeepEveryDigit) {
    const struct {
        std::string text;
        uint32_t error;
        int64_t value;
    } signed_cases[] = {
        {"9223372036854775807", 0, INT64_MAX},
        {"9223372036854775808", 6, 0},
        {"-9223372036854775808", 0, INT64_MIN},
        {"-9223372036854775809", 6, 0},
        {"2.5", 0, 3},
        {"-2.5", 0, -3},
        {"2.49", 0, 2},
        {"12345678901234567890", 6, 0},
        {"&HFFFFFFFFFFFFFFFF", 0, -1},
        {"1.5E3", 0, 1500},
        {"0.000001", 0, 0},
    };
    for (const auto& c : signed_cases) {
        SCOPED_TRACE(c.text);
        input_file(c.text);
        const int64_t value = file_input_int64(1);
        EXPECT_EQ(take_error(), c.error);
        if (c.error == 0) {
            EXPECT_EQ(value, c.value);
        }
    }
    const struct {
        std::string text;
        uint32_t error;
        uint64_t value;
    } unsigned_cases[] = {
        {"18446744073709551615", 0, UINT64_MAX},
        {"18446744073709551616", 6, 0},
        {"-1", 6, 0},
        {"-0.4", 0, 0},
        {"&HFFFFFFFFFFFFFFFF", 0, UINT64_MAX},
    };
    // -0.4 rounds to 0 and raises no error on the unsigned target, while -1 overflows.
    for (const auto& c : unsigned_cases) {
        SCOPED_TRACE(c.text);
        input_file(c.text);
        const uint64_t value = file_input_uint64(1);
        EXPECT_EQ(take_error(), c.error);
        if (c.error == 0) {
            EXPECT_EQ(value, c.value);
        }
    }
}

// "name" ends at column 4, so the zone adds 10 blanks to reach 15, and " 42 " adds one more. The
// plain item read back keeps those 11 inner blanks and loses the trailing one. The separately
// printed "," keeps the quoted text and the number apart.
TEST_F(TextFileTest, WrittenTextReadsBackExactly) {
    open("round.txt", kFileModeOutput, 1);
    file_print(1, bstr("name"), 0, 1, 0);
    file_print(1, bstr(" 42 "), 0, 0, 1);
    file_print(1, bstr("\"quoted, text\""), 0, 0, 0);
    file_print(1, bstr(","), 0, 0, 0);
    file_print(1, bstr("-1.5E+07"), 0, 0, 1);
    file_close(1);
    open("round.txt", kFileModeInput, 1);
    EXPECT_EQ(input_string(), "name" + std::string(11, ' ') + "42");
    EXPECT_EQ(input_string(), "quoted, text");
    EXPECT_EQ(file_input_number(1, kDouble), -1.5e7L);
    EXPECT_EQ(file_eof(1), -1);
    EXPECT_EQ(take_error(), 0u);
}

TEST_F(TextFileTest, PrintUsingIntoAFileWritesTheFormattedTextAndItsLineEnd) {
    open("u.txt", kFileModeOutput, 1);
    BasicString* first = string_new(0, false);
    // The format rounds 1234.565 to two places and groups thousands, giving "  1,234.57 ".
    // print_using_output's last argument adds the CR LF only after the second piece.
    print_using_double(bstr("###,###.## "), 1234.565, 0, first);
    print_using_output(1, first, 0);
    BasicString* second = string_new(0, false);
    print_using_format(bstr("[&]"), 0, second, bstr("ok"));
    print_using_output(1, second, 1);
    EXPECT_EQ(take_error(), 0u);
    file_close(1);
    EXPECT_EQ(read_file(path("u.txt")), "  1,234.57 [ok]\r\n");
    // A number with no file behind it is the usual bad-file-number error.
    BasicString* third = string_new(0, false);
    print_using_integer(bstr("#"), 1, 0, third);
    // File number 7 was never opened, so error 52 is raised.
    print_using_output(7, third, 1);
    EXPECT_EQ(take_error(), 52u);
}

TEST_F(TextFileTest, GatheredItemsAreInTheFileWhenTheNextStatementStarts) {
    // PRINT #1, "a"; "b", : the items of a statement without a line end reach the file
    // when the statement ends; reading the file in this process sees them at once.
    open("gathered.txt", kFileModeOutput, 1);
    // The mark taken before the statement's items is handed to program_statement_end. That is the
    // call that ends the statement and puts the gathered items into the file.
    const int32_t mark = string_temporary_mark();
    file_print(1, bstr("a"), 0, 0, 0);
    file_print(1, bstr("b"), 0, 1, 0);
    EXPECT_FALSE(program_statement_end(mark, 10));
    EXPECT_EQ(read_file(path("gathered.txt")), "ab" + std::string(12, ' '));
    file_print(1, bstr("c"), 0, 0, 0);
    // 14 bytes ("ab" plus 12 blanks) are already in the file, and "c" is still gathered, so the
    // length is 15.
    EXPECT_EQ(file_lof(1), 15) << "LOF counts what the statement gathered";
    file_print(1, bstr("d"), 0, 0, 0);
    open("gathered.txt", kFileModeInput, 2);
    BasicString* line = variable();
    file_line_input(2, line);
    EXPECT_EQ(text_of(line), "ab" + std::string(12, ' ') + "cd") << "another record of the file sees it";
    EXPECT_EQ(take_error(), 0u);
    file_print(1, bstr("e"), 0, 0, 1);
    // SEEK back to byte 1, so the next read starts again from the file's start.
    file_seek(2, 1);
    file_line_input(2, line);
    EXPECT_EQ(text_of(line), "ab" + std::string(12, ' ') + "cde") << "a write drops the other record's read-ahead";
    EXPECT_EQ(take_error(), 0u);
}
