// PRINT USING: fields of every kind, rounding on exact decimal values, overflow, literal
// text, the template used again, errors, and the output handed to a file sink.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "errors/errors.h"
#include "string_test_support.h"

namespace {

// One value of a PRINT USING list, in the type the program would pass.
struct Str {
    const char* text;
};
using Item = std::variant<int64_t, uint64_t, float, double, long double, Str>;

class PrintUsingTest : public StringEngineTest {
protected:
    void SetUp() override {
        StringEngineTest::SetUp();
        error_state.error_number = 0;
    }
    void TearDown() override { error_state.error_number = 0; }

    // Formats the items through the template as a translated PRINT USING does and
    // returns the text; the temporaries are released as at the end of the statement.
    std::string format(const std::string& templ, const std::vector<Item>& items) {
        BasicString* output = string_new(0, false);
        BasicString* t = literal_bytes(templ);
        int32_t position = 0;
        for (const Item& item : items) {
            if (const auto* i = std::get_if<int64_t>(&item)) position = print_using_integer(t, *i, position, output);
            if (const auto* u = std::get_if<uint64_t>(&item)) position = print_using_unsigned(t, *u, position, output);
            if (const auto* f = std::get_if<float>(&item)) position = print_using_single(t, *f, position, output);
            if (const auto* d = std::get_if<double>(&item)) position = print_using_double(t, *d, position, output);
            if (const auto* e = std::get_if<long double>(&item)) position = print_using_extended(t, *e, position, output);
            if (const auto* s = std::get_if<Str>(&item)) position = print_using_format(t, position, output, literal(s->text));
        }
        last_position_ = position;
        std::string text = text_of(output);
        string_free(output);
        string_release_temporaries(mark_, 0);
        EXPECT_EQ(string_temporary_mark(), mark_);
        return text;
    }
    int32_t last_position_ = 0;
};

struct Case {
    const char* templ;
    Item value;
    const char* expected;
};

// Each row: one value through one template, the exact text expected.
const Case kCases[] = {
    // Rounding is half-up on the exact decimal value of the number.
    {"##.#", 2.25, " 2.3"},
    {"##.#", 2.24, " 2.2"},
    {"##.#", 2.25f, " 2.3"},
    {"#.#", 0.15, "0.1"},           // the double 0.15 is 0.1499999…
    {"#.#", 0.15f, "0.2"},          // the single 0.15 is 0.1500000059…
    {"#.##", 1.005, "1.00"},        // 1.00499999999999989…
    {"##", 9.5, "10"},              // the carry makes a new digit
    {"#", 9.5, "%10"},              // … which no longer fits
    {"###.##", 999.995, "%1000.00"},  // 999.995000000000004547…
    {"###.##", 999.994, "999.99"},
    {"#.##", 0.0, "0.00"},
    {".##", 0.0, ".00"},
    {"###", 0.4, "  0"},
    {"###", 0.6, "  1"},
    {"#.###", 0.0005, "0.001"},
    {"#.###", -0.0004, "-.000"},     // the sign takes the only integer place
    // Thousands separators.
    {"#,###", int64_t{1234}, "1,234"},
    {"#,###", int64_t{-1234}, "%-1,234"},
    {"###,###.##", 1234567.891, "%1,234,567.89"},
    {"#,###,###.##", 1234567.891, "1,234,567.89"},
    {"####,###.##", 1234567.891, "%1,234,567.89"},  // 8 places hold 6 digits
    {"###,###.##", 999.5, "    999.50"},
    {"##,###", int64_t{-12}, "   -12"},
    // Fill and currency.
    {"**###", int64_t{12}, "***12"},
    {"**###", int64_t{-12}, "**-12"},
    {"$$##", int64_t{5}, "  $5"},
    {"$$##", int64_t{-5}, " -$5"},
    {"**$##", int64_t{12}, "**$12"},
    {"**$##.##", 1.5, "***$1.50"},
    {"$$###,###.##", 1234.5, "   $1,234.50"},
    // Signs.
    {"+#.##", -1.5, "-1.50"},
    {"+#.##", 1.5, "+1.50"},
    {"+###", int64_t{5}, "+  5"},
    {"#.##-", -1.5, "1.50-"},
    {"#.##-", 1.5, "1.50 "},
    {"##.##+", -1.5, " 1.50-"},
    {"##.##+", 1.5, " 1.50+"},
    {"##", int64_t{-5}, "-5"},
    {"##", int64_t{-12}, "%-12"},
    {".##", -0.5, "%-.50"},
    // Overflow widens the field.
    {"##", int64_t{123}, "%123"},
    {"##.#", 12345.67, "%12345.7"},
    // Exponent forms, with the type's own exponent letter.
    {"##.##^^^^", 234.56, " 2.35D+02"},
    {"##.##^^^^", 234.56f, " 2.35E+02"},
    {"##.##^^^^", int64_t{234}, " 2.34E+02"},
    {"##.##^^^^", -234.56, "-2.35D+02"},
    {"##.##^^^^", 0.0, " 0.00D+00"},
    {"##.##^^^^^", 234.56, " 2.35D+002"},
    {"+#.##^^^^", 234.56, "+2.35D+02"},
    {"#.##^^^^-", -234.56, "2.35D+02-"},
    {"###.#^^^^", 0.000123456, " 12.3D-05"},
    {"#.##^^^^", 1.5, "0.15D+01"},  // the sign place shows the leading zero
    {"#.##^^^^", -1.5, "-.15D+01"},
    {"##.##^^^^", 9.996, " 1.00D+01"},  // rounding carries into the exponent
    {"##.##^^^^", 1e100, "% 1.00D+100"},
    {"##.##^^^^^", 1e100, " 1.00D+100"},
    {"##.##^^^^", 1e-100, "% 1.00D-100"},
    {"#^^^^", int64_t{5}, "% 5E+00"},
    {"##.##^^^^", static_cast<long double>(1.25), " 1.25F+00"},
    {"##.##^^^^^", 1.0e-300L * 1.0e-300L, " 1.00F-600"},
    // Integers of every width, including the extremes.
    {"#####################", int64_t{INT64_MIN}, " -9223372036854775808"},
    {"####################", int64_t{INT64_MIN}, "-9223372036854775808"},
    {"###################", int64_t{INT64_MIN}, "%-9223372036854775808"},
    {"####################", uint64_t{UINT64_MAX}, "18446744073709551615"},
    {"###", uint64_t{0}, "  0"},
    {"##.##", int64_t{-32768}, "%-32768.00"},
    {"###.##", int64_t{7}, "  7.00"},
    // DOUBLE and extended values near their limits.
    {"##.##^^^^^", DBL_MAX, " 1.80D+308"},
    {"#.##^^^^^", DBL_MAX, "0.18D+309"},
    {"##.##^^^^^", DBL_MIN, " 2.23D-308"},
    {"##.##^^^^^", 4.9406564584124654e-324, " 4.94D-324"},
    {"##.###^^^^^", static_cast<double>(FLT_MAX), " 3.403D+038"},
    {"##.##^^^^^", FLT_MAX, " 3.40E+038"},
    {"##.##^^^^^", LDBL_MAX, "% 1.19F+4932"},
    {"#.##^^^^^", LDBL_MAX, "%0.12F+4933"},
    {"#.##", DBL_MIN, "0.00"},
    {"#.##", -DBL_MIN, "-.00"},
    {"###################.##", 1e17, " 100000000000000000.00"},
    {"#.##", 1e17, "%100000000000000000.00"},
    // The whole exact expansion: 0.1 is 0.1000000000000000055511151231257827…
    {"#.####################", 0.1, "0.10000000000000000555"},
    {".#################", 0.1, ".10000000000000001"},
    {"#.############################", 0.1, "0.1000000000000000055511151231"},
    // String fields.
    {"!", Str{"Hello"}, "H"},
    {"&", Str{"Hello"}, "Hello"},
    {"\\  \\", Str{"Hello"}, "Hell"},
    {"\\  \\", Str{"Hi"}, "Hi  "},
    {"\\\\", Str{"Hello"}, "He"},
    {"!", Str{""}, " "},
    {"&", Str{""}, ""},
    // Literal text and escapes around the field.
    {"Total: ###.## EUR", 12.5, "Total:  12.50 EUR"},
    {"_#_&_!##", int64_t{7}, "#&! 7"},
    {"[\\ \\]", Str{"abcd"}, "[abc]"},
    {"\\ x\\ &", Str{"q"}, "\\ x\\ q"},
    {"-##", int64_t{5}, "- 5"},
    {"$#", int64_t{5}, "$5"},
    {"*##", int64_t{5}, "* 5"},
    {"##.##.#", 1.5, " 1.50"},
};

TEST_F(PrintUsingTest, TemplatesTimesValuesGiveTheExpectedText) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string("template \"") + c.templ + "\"");
        EXPECT_EQ(format(c.templ, {c.value}), c.expected);
        EXPECT_EQ(error_state.error_number, 0u);
        error_state.error_number = 0;
    }
}

TEST_F(PrintUsingTest, TemplateStartsOverForMoreValuesThanFields) {
    EXPECT_EQ(format("##:", {int64_t{1}, int64_t{2}, int64_t{3}}), " 1: 2: 3:");
    EXPECT_EQ(last_position_, 0);
    // Literal text after the last field comes after the last value; the text up to the
    // next unused field stays out.
    EXPECT_EQ(format("A## B## C", {int64_t{1}}), "A 1 B");
    EXPECT_EQ(last_position_, 5);
    EXPECT_EQ(format("A## B## C", {int64_t{1}, int64_t{2}}), "A 1 B 2 C");
    EXPECT_EQ(format("A## B## C", {int64_t{1}, int64_t{2}, int64_t{3}}), "A 1 B 2 CA 3 B");
    // Mixed kinds take their own fields.
    EXPECT_EQ(format("& is ###.# and !", {Str{"x"}, 2.25, Str{"yes"}}), "x is   2.3 and y");
    EXPECT_EQ(format("##", {int64_t{1}, 2.5, 3.5f, uint64_t{4}, static_cast<long double>(5)}), " 1 3 4 4 5");
}

TEST_F(PrintUsingTest, ATemplateWithoutAnyFieldRaisesError5) {
    for (const char* templ : {"", "abc", "_#", "+", ".", "\\ x", "^^^^", "-"}) {
        SCOPED_TRACE(templ);
        error_state.error_number = 0;
        format(templ, {int64_t{5}});
        EXPECT_EQ(error_state.error_number, 5u);
        error_state.error_number = 0;
        format(templ, {Str{"s"}});
        EXPECT_EQ(error_state.error_number, 5u);
    }
}

TEST_F(PrintUsingTest, AValueOfTheWrongKindForItsFieldRaisesError13) {
    format("&", {int64_t{5}});
    EXPECT_EQ(error_state.error_number, 13u);
    error_state.error_number = 0;
    format("ab ##", {Str{"s"}});
    EXPECT_EQ(error_state.error_number, 13u);
    error_state.error_number = 0;
    format("! ##", {Str{"s"}, Str{"t"}});
    EXPECT_EQ(error_state.error_number, 13u);
}

TEST_F(PrintUsingTest, NumbersThatCannotBeRenderedRaiseError5) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Item> values = {nan, inf, -inf, static_cast<float>(inf), static_cast<long double>(nan)};
    for (const Item& v : values) {
        for (const char* templ : {"##.##", "#.##^^^^"}) {
            error_state.error_number = 0;
            format(templ, {v});
            EXPECT_EQ(error_state.error_number, 5u) << templ;
        }
    }
}

TEST_F(PrintUsingTest, NothingHappensWhileAnErrorIsPending) {
    BasicString* output = variable_with("kept");
    error_state.error_number = 6;
    EXPECT_EQ(print_using_integer(literal("##"), 5, 0, output), 0);
    EXPECT_EQ(print_using_format(literal("&"), 0, output, literal("x")), 0);
    EXPECT_EQ(text_of(output), "kept");
    EXPECT_EQ(error_state.error_number, 6u);
}

TEST_F(PrintUsingTest, ThousandsOfDigitPlacesStayExactAndBounded) {
    const std::string wide = std::string(3000, '#') + "." + std::string(400, '#');
    const std::string text = format(wide, {1.0 / 3.0});
    ASSERT_EQ(text.size(), 3401u);
    EXPECT_EQ(text.substr(2990, 12), "         0.3");
    // The exact expansion of the double nearest 1/3 has 54 digits, then zeros.
    EXPECT_EQ(text.substr(3000, 55), ".333333333333333314829616256247390992939472198486328125");
    EXPECT_EQ(text.back(), '0');
    const std::string exponent = format("#." + std::string(2000, '#') + "^^^^", {2.0 / 3.0});
    EXPECT_EQ(exponent.substr(0, 8), "0.666666");
    EXPECT_EQ(exponent.substr(exponent.size() - 4), "D+00");
}

TEST_F(PrintUsingTest, ATemplateStartPositionOutsideTheTemplateIsClamped) {
    BasicString* output = string_new(0, false);
    BasicString* t = literal("x##");
    EXPECT_EQ(print_using_integer(t, 1, -40, output), 0);
    EXPECT_EQ(print_using_integer(t, 2, 900, output), 0);
    EXPECT_EQ(text_of(output), "x 1x 2");
}

// The output string may be a fixed-length string, a conventional string or a temporary.
TEST_F(PrintUsingTest, AppendsToAnyKindOfOutputString) {
    BasicString* conventional = string_new_conventional(0, false);
    print_using_integer(literal("##"), 42, 0, conventional);
    EXPECT_EQ(text_of(conventional), "42");
    BasicString* temporary = string_new(0, true);
    print_using_integer(literal("<##>"), 7, 0, temporary);
    EXPECT_EQ(text_of(temporary), "< 7>");
    char storage[6] = {'-', '-', '-', '-', '-', '-'};
    BasicString* fixed = string_new_external(storage, 6, false);
    print_using_integer(literal("##"), 42, 0, fixed);
    // Appending to a fixed-length string keeps its first bytes, as assignment does.
    EXPECT_EQ(std::string(storage, 6), "------");
    string_release_temporaries(mark_, 0);
    EXPECT_EQ(string_temporary_mark(), mark_);
}

// PRINT # USING goes through the sink the file side installs.
struct SinkRecord {
    int32_t file_number = 0;
    std::string text;
    int32_t end_line = -1;
};
SinkRecord sink_record;

TEST_F(PrintUsingTest, FileNumbersGoToTheInstalledSinkAndError52WithoutOne) {
    BasicString* output = string_new(0, false);
    print_using_double(literal("Sum: ##.##"), 3.14159, 0, output);
    const PrintUsingFileSink installed = print_using_file_sink;
    print_using_file_sink = [](int32_t file_number, const BasicString* text, int32_t end_line) {
        sink_record = {file_number, text_of(text), end_line};
    };
    print_using_output(3, output, 1);
    print_using_file_sink = nullptr;
    EXPECT_EQ(sink_record.file_number, 3);
    EXPECT_EQ(sink_record.text, "Sum:  3.14");
    EXPECT_EQ(sink_record.end_line, 1);

    BasicString* second = string_new(0, false);
    print_using_integer(literal("#"), 1, 0, second);
    print_using_output(2, second, 0);
    EXPECT_EQ(error_state.error_number, 52u);
    print_using_file_sink = installed;
}

}  // namespace
