// INPUT: per-type checking of every keystroke, stored values, echo and take-back,
// fields, Tab, the line limit, the end of the line and the stop request.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "input_fixture.h"
#include "keyboard/private/input_state.h"

namespace {

// Each type word ORs a size in bits, picked out by kInputTypeSizeMask, with flag bits such as
// kInputTypeUnsigned or kInputTypeFloat. With no flag the word names a signed integer, so kInt16
// is just 16.
constexpr uint32_t kInt8 = 8;
constexpr uint32_t kInt16 = 16;
constexpr uint32_t kInt32 = 32;
constexpr uint32_t kInt64 = 64;
constexpr uint32_t kUint8 = kInputTypeUnsigned | 8;
constexpr uint32_t kUint16 = kInputTypeUnsigned | 16;
constexpr uint32_t kUint32 = kInputTypeUnsigned | 32;
constexpr uint32_t kUint64 = kInputTypeUnsigned | 64;
constexpr uint32_t kSingle = kInputTypeFloat | 32;
constexpr uint32_t kDouble = kInputTypeFloat | 64;
constexpr uint32_t kExtended = kInputTypeFloat | 256;

// Filler for every byte of a target buffer that INPUT must not write. The tests check that each
// byte past the target's storage size still holds it.
constexpr uint8_t kGuard = 0xAA;

// Gives the number of bytes a target of this type occupies, which is where the guard check begins.
// It is the size divided by 8, so kDouble gives 64 / 8 = 8, except that a float word of size 256
// gives 10.
uint32_t storage_bytes(uint32_t type_word) {
    uint32_t size = type_word & kInputTypeSizeMask;
    if (type_word & kInputTypeFloat) return size == 256 ? 10 : size / 8;
    return size / 8;
}

// One row drives one run: the keys are typed, the row must read "? " plus echoed, and the stored
// value must read back as value. Refused keys are dropped without echo, so echoed is the accepted
// text.
struct IntegerCase {
    const char* name;
    uint32_t type_word;
    const char* keys;     // Enter is added
    const char* echoed;   // what stays on the screen after "? "
    int64_t value;        // read back sign- or zero-extended from the target's size
};

// A key that would push the number past the target's range is refused. For example, int16 "32768"
// keeps "3276", because the final 8 would exceed 32767. Hex and octal texts store a bit pattern:
// "&HFFFF" in 16 bits reads back as -1. Octal "&O27777" is 2*4096 + 7*512 + 7*64 + 7*8 + 7 =
// 12287, which is 0x2FFF.
const IntegerCase kIntegerCases[] = {
    {"int16_digit_over_limit_rejected", kInt16, "32768", "3276", 3276},
    {"int16_lowest", kInt16, "-32768", "-32768", -32768},
    {"int16_highest", kInt16, "32767", "32767", 32767},
    {"int16_below_lowest_rejected", kInt16, "-32769", "-3276", -3276},
    {"int16_zero", kInt16, "0", "0", 0},
    {"int16_lone_minus", kInt16, "-", "-", 0},
    {"int16_lone_radix_prefix", kInt16, "&H", "&H", 0},
    {"int16_lone_ampersand", kInt16, "&", "&", 0},
    {"int16_leading_zero_rejected", kInt16, "05", "0", 0},
    {"int16_minus_zero_digit_rejected", kInt16, "-05", "-0", 0},
    {"int16_point_rejected", kInt16, "1.5", "15", 15},
    {"int16_hex_bit_pattern", kInt16, "&HFFFF", "&HFFFF", -1},
    {"int16_fifth_hex_digit_rejected", kInt16, "&H0FFFF", "&H0FFF", 0x0FFF},
    {"int16_octal", kInt16, "&O177777", "&O177777", -1},
    {"int16_octal_too_large_rejected", kInt16, "&O277777", "&O27777", 0x2FFF},
    {"int16_bad_hex_digit_rejected", kInt16, "&HG1", "&H1", 1},
    {"int16_letters_rejected", kInt16, "a1b2", "12", 12},
    {"int16_backspace", kInt16, "12\b3", "13", 13},
    {"int16_space_rejected", kInt16, "1 2", "12", 12},
    {"uint16_highest", kUint16, "65535", "65535", 65535},
    {"uint16_minus_rejected", kUint16, "-7", "7", 7},
    {"uint16_over_limit_rejected", kUint16, "65536", "6553", 6553},
    {"int8_highest", kInt8, "127", "127", 127},
    {"int8_over_rejected", kInt8, "128", "12", 12},
    {"int8_lowest", kInt8, "-128", "-128", -128},
    {"int8_hex", kInt8, "&HFF", "&HFF", -1},
    {"int8_third_hex_digit_rejected", kInt8, "&H0FF", "&H0F", 15},
    {"uint8_highest", kUint8, "255", "255", 255},
    {"int32_over_rejected", kInt32, "2147483648", "214748364", 214748364},
    {"int32_lowest", kInt32, "-2147483648", "-2147483648", -2147483648LL},
    {"int32_hex", kInt32, "&HFFFFFFFF", "&HFFFFFFFF", -1},
    {"int32_octal", kInt32, "&O37777777777", "&O37777777777", -1},
    {"uint32_highest", kUint32, "4294967295", "4294967295", 4294967295LL},
    {"int64_highest", kInt64, "9223372036854775807", "9223372036854775807", INT64_MAX},
    {"int64_over_rejected", kInt64, "9223372036854775808", "922337203685477580", 922337203685477580LL},
    {"int64_lowest", kInt64, "-9223372036854775808", "-9223372036854775808", INT64_MIN},
    {"int64_below_lowest_rejected", kInt64, "-9223372036854775809", "-922337203685477580",
     -922337203685477580LL},
    {"int64_twenty_digits_rejected", kInt64, "12345678901234567890", "1234567890123456789",
     1234567890123456789LL},
    {"int64_hex", kInt64, "&HFFFFFFFFFFFFFFFF", "&HFFFFFFFFFFFFFFFF", -1},
    {"int64_leading_zero_rejected", kInt64, "007", "0", 0},
    {"uint64_highest", kUint64, "18446744073709551615", "18446744073709551615", -1},
    {"uint64_over_rejected", kUint64, "18446744073709551616", "1844674407370955161",
     1844674407370955161LL},
    {"uint64_minus_rejected", kUint64, "-1", "1", 1},
};

// Reads the stored bytes back as the target's width. Unsigned 8-, 16- and 32-bit values are
// zero-extended, and signed ones are sign-extended. Any 64-bit target lands in the default case
// and is read as int64_t, which is why uint64_highest expects -1.
int64_t read_integer(const uint8_t* storage, uint32_t type_word) {
    uint32_t size = type_word & kInputTypeSizeMask;
    bool is_unsigned = type_word & kInputTypeUnsigned;
    switch (size) {
    case 8: { int8_t v; std::memcpy(&v, storage, 1); return is_unsigned ? static_cast<uint8_t>(v) : v; }
    case 16: { int16_t v; std::memcpy(&v, storage, 2); return is_unsigned ? static_cast<uint16_t>(v) : v; }
    case 32: {
        int32_t v;
        std::memcpy(&v, storage, 4);
        return is_unsigned ? static_cast<int64_t>(static_cast<uint32_t>(v)) : static_cast<int64_t>(v);
    }
    default: { int64_t v; std::memcpy(&v, storage, 8); return v; }
    }
}

// Parameterized form of the shared INPUT fixture: each IntegerCase row becomes one test.
class IntegerInput : public InputTest, public ::testing::WithParamInterface<IntegerCase> {};

TEST_P(IntegerInput, StoresTheAcceptedText) {
    const IntegerCase& c = GetParam();
    // Sixteen bytes covers the largest target, so the guard check has bytes to inspect after every
    // size.
    uint8_t storage[16];
    std::memset(storage, kGuard, sizeof storage);
    // Slot 1 holds the first target. The second argument to run_input says how many slots,
    // counting from 1, this INPUT fills.
    InputTargetList[1] = InputTarget{c.type_word, storage};
    prompt("? ");
    run_input(typed(std::string(c.keys) + "\r"), 1);
    // Row 1 holds the prompt followed by only the keys that were accepted.
    EXPECT_EQ(row_text(1), std::string("? ") + c.echoed);
    EXPECT_EQ(read_integer(storage, c.type_word), c.value);
    // Proves INPUT wrote no more than the target's own bytes.
    for (uint32_t i = storage_bytes(c.type_word); i < sizeof storage; ++i) EXPECT_EQ(storage[i], kGuard);
}

// Names each generated test after its case, so a failure points at the row by name.
INSTANTIATE_TEST_SUITE_P(Types, IntegerInput, ::testing::ValuesIn(kIntegerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Like IntegerCase, but the expected value is a long double so that float, double and extended
// results all compare without loss.
struct FloatCase {
    const char* name;
    uint32_t type_word;
    const char* keys;
    const char* echoed;
    long double value;
};

// Limits apply to the text typed so far. "3.5E38" loses its final 8 because 3.5E38 is past the
// single range, leaving "3.5E3" = 3500. A single refuses a ninth significant digit once a point is
// present, but nine integer digits pass. The D exponent letter is accepted only for double and
// extended.
const FloatCase kFloatCases[] = {
    {"single_exponent", kSingle, "1.5E3", "1.5E3", 1500},
    {"single_d_exponent_rejected", kSingle, "1.5D3", "1.53", 1.53f},
    {"single_exponent_before_digit_rejected", kSingle, "0.0E1", "0.01", 0.01f},
    {"single_largest", kSingle, "3.4E38", "3.4E38", 3.4e38f},
    {"single_too_large_rejected", kSingle, "3.5E38", "3.5E3", 3500},
    {"single_nine_integer_digits", kSingle, "123456789", "123456789", 123456789.0f},
    {"single_nine_significant_rejected", kSingle, "1.23456789", "1.2345678", 1.2345678f},
    {"single_lone_minus", kSingle, "-", "-", 0},
    {"single_negative", kSingle, "-2.25", "-2.25", -2.25f},
    {"single_point_first", kSingle, ".5", ".5", 0.5f},
    {"single_leading_zero_needs_point", kSingle, "01", "0", 0},
    {"single_exponent_after_sign_rejected", kSingle, "-E5", "-5", -5},
    {"single_exponent_after_point_rejected", kSingle, "1.E5", "1.5", 1.5f},
    {"single_exponent_leading_zero_rejected", kSingle, "1E05", "1E0", 1},
    {"single_negative_exponent", kSingle, "25E-1", "25E-1", 2.5f},
    {"single_smallest", kSingle, "1.401298E-45", "1.401298E-45", 1.401298E-45f},
    {"single_below_smallest_rejected", kSingle, "1E-46", "1E-4", 1e-4f},
    {"single_hex", kSingle, "&H10", "&H10", 16},
    {"single_second_point_rejected", kSingle, "1.2.3", "1.23", 1.23f},
    {"double_d_exponent", kDouble, "1.5D3", "1.5D3", 1500},
    {"double_sixteen_digits", kDouble, "1.234567890123456", "1.234567890123456", 1.234567890123456},
    {"double_seventeen_digits_rejected", kDouble, "1.2345678901234567", "1.234567890123456",
     1.234567890123456},
    {"double_too_large_rejected", kDouble, "1.8D308", "1.8D30", 1.8e30},
    {"double_largest", kDouble, "1.7976931D308", "1.7976931D308", 1.7976931e308},
    {"single_rounding_past_largest_rejected", kSingle, "3.4028239E38", "3.4028239E3", 3402.8239f},
    {"double_rounding_past_largest_rejected", kDouble, "1.7976931349D308", "1.7976931349D30",
     1.7976931349e30},
    // Extended targets read the text as a double and store it widened, so they hold
    // what a double holds: 0.1 is the double nearest 0.1, and a text past the double
    // range (which would be infinity) is refused.
    {"extended_d_exponent", kExtended, "1.5D3", "1.5D3", 1500},
    {"extended_holds_the_double_value", kExtended, "0.1", "0.1", static_cast<long double>(0.1)},
    {"extended_many_digits_round_as_a_double", kExtended, "1.23456789012345678901", "1.23456789012345678901",
     static_cast<long double>(1.23456789012345678901)},
    {"extended_beyond_double_range_rejected", kExtended, "1E400", "1E40", static_cast<long double>(1e40)},
    {"extended_far_beyond_rejected", kExtended, "1E5000", "1E50", static_cast<long double>(1e50)},
};

// Widens the stored bytes to long double so one comparison serves every size. Size 32 reads a
// float and size 64 a double; anything else copies 10 bytes.
long double read_float(const uint8_t* storage, uint32_t type_word) {
    switch (type_word & kInputTypeSizeMask) {
    case 32: { float v; std::memcpy(&v, storage, 4); return v; }
    case 64: { double v; std::memcpy(&v, storage, 8); return v; }
    // The zero start keeps the bytes of v beyond the ten copied defined.
    default: { long double v = 0; std::memcpy(&v, storage, 10); return v; }
    }
}

class FloatInput : public InputTest, public ::testing::WithParamInterface<FloatCase> {};

TEST_P(FloatInput, StoresTheAcceptedText) {
    const FloatCase& c = GetParam();
    uint8_t storage[16];
    std::memset(storage, kGuard, sizeof storage);
    InputTargetList[1] = InputTarget{c.type_word, storage};
    prompt("? ");
    run_input(typed(std::string(c.keys) + "\r"), 1);
    EXPECT_EQ(row_text(1), std::string("? ") + c.echoed);
    // The comparison is exact. Expected values written as float literals such as 1.53f widen to
    // the same long double as the float read back from storage.
    EXPECT_EQ(read_float(storage, c.type_word), c.value);
    for (uint32_t i = storage_bytes(c.type_word); i < sizeof storage; ++i) EXPECT_EQ(storage[i], kGuard);
}

INSTANTIATE_TEST_SUITE_P(Types, FloatInput, ::testing::ValuesIn(kFloatCases),
                         [](const auto& info) { return std::string(info.param.name); });

// count is how many targets the INPUT fills. The second target always has plain string type, so
// only count decides whether a comma may start a second field.
struct StringCase {
    const char* name;
    uint32_t first_type;
    int32_t count;
    const char* keys;
    const char* echoed;
    const char* first;
    const char* second;
};

// With one target a comma is refused, unless it is inside quotes. After a closing quote only a
// comma is accepted. In line mode, commas and quotes are kept as text. Tab pads the stored text
// with spaces out to the next multiple of eight, for example 3 characters plus 5 spaces.
const StringCase kStringCases[] = {
    {"comma_rejected_with_one_target", kInputTypeString, 1, "a,b", "ab", "ab", ""},
    {"two_targets", kInputTypeString, 2, "a,b", "a,b", "a", "b"},
    {"quoted_comma", kInputTypeString, 1, "\"x,y\"", "\"x,y\"", "x,y", ""},
    {"after_closing_quote_only_comma", kInputTypeString, 2, "\"x\"y,z", "\"x\",z", "x", "z"},
    {"quote_inside_field_is_kept", kInputTypeString, 1, "a\"b", "a\"b", "a\"b", ""},
    {"line_mode_keeps_commas_and_quotes", kInputTypeString | kInputTypeLineMode, 1, "\"a\",b",
     "\"a\",b", "\"a\",b", ""},
    {"third_field_rejected", kInputTypeString, 2, "a,b,c", "a,bc", "a", "bc"},
    {"tab_after_three", kInputTypeString, 1, "abc\t", "abc", "abc     ", ""},
    {"tab_after_eight", kInputTypeString, 1, "abcdefgh\t", "abcdefgh", "abcdefgh        ", ""},
    {"backspace_on_empty_line", kInputTypeString, 1, "\b\bx", "x", "x", ""},
    {"control_characters_ignored", kInputTypeString, 1, "a\x0b\x0c\x1c\x1f" "b", "ab", "ab", ""},
};

class StringInput : public InputTest, public ::testing::WithParamInterface<StringCase> {};

TEST_P(StringInput, SplitsAndStores) {
    const StringCase& c = GetParam();
    // Both strings start empty and are freed at the end of each case. An unused second target must
    // stay empty.
    BasicString* first = string_new(0, false);
    BasicString* second = string_new(0, false);
    InputTargetList[1] = InputTarget{c.first_type, first};
    InputTargetList[2] = InputTarget{kInputTypeString, second};
    prompt("? ");
    run_input(typed(std::string(c.keys) + "\r"), c.count);
    EXPECT_EQ(row_text(1), std::string("? ") + c.echoed);
    EXPECT_EQ(text_of(first), c.first);
    EXPECT_EQ(text_of(second), c.second);
    string_free(first);
    string_free(second);
}

INSTANTIATE_TEST_SUITE_P(Fields, StringInput, ::testing::ValuesIn(kStringCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The string owns 3 of the 4 bytes, and the '!' in the fourth must survive both runs. "abcd" keeps
// only "abc". A later shorter "z" is padded with spaces to the full length.
TEST_F(InputTest, FixedLengthStringIsPaddedAndLimited) {
    char storage[4] = {'q', 'q', 'q', '!'};
    BasicString* fixed = string_new_external(storage, 3, false);
    InputTargetList[1] = InputTarget{kInputTypeString, fixed};
    run_input(typed("abcd\r"), 1);
    EXPECT_EQ(std::string(storage, 4), "abc!");
    run_input(typed("z\r"), 1);
    EXPECT_EQ(std::string(storage, 4), "z  !");
    string_free(fixed);
}

// The letter is refused by the integer field, and the comma then moves input to the string field.
TEST_F(InputTest, MixedTargetsGetTheirFields) {
    int16_t number = 99;
    BasicString* text = string_new(0, false);
    InputTargetList[1] = InputTarget{kInt16, &number};
    InputTargetList[2] = InputTarget{kInputTypeString, text};
    run_input(typed("12x,hi\r"), 2);
    EXPECT_EQ(number, 12);
    EXPECT_EQ(text_of(text), "hi");
    string_free(text);
}

// Every target is cleared before storing, so the second field, never reached, ends at 0 rather
// than its old 6.
TEST_F(InputTest, TargetsAreClearedAndUnreachedFieldsStayCleared) {
    int16_t a = 5, b = 6;
    InputTargetList[1] = InputTarget{kInt16, &a};
    InputTargetList[2] = InputTarget{kInt16, &b};
    run_input(typed("7\r"), 2);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 0);
}

// A no-store target leaves the variable alone, yet its keys are still checked: "x" is refused and
// only "77" is echoed.
TEST_F(InputTest, NoStoreTargetsAreLeftAlone) {
    int16_t a = 5;
    InputTargetList[1] = InputTarget{kInt16 | kInputTypeNoStore, &a};
    run_input(typed("77x\r"), 1);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(row_text(1), "77");
}

// A number refuses the Tab, so the digits on either side join into 123.
TEST_F(InputTest, TabSpacesRejectedByANumber) {
    int16_t a = 0;
    InputTargetList[1] = InputTarget{kInt16, &a};
    run_input(typed("12\t3\r"), 1);
    EXPECT_EQ(a, 123);
    EXPECT_EQ(row_text(1), "123");
}

// 260 keys are typed but the stored line ends at 255 characters.
TEST_F(InputTest, LineStopsAt255Characters) {
    BasicString* text = string_new(0, false);
    InputTargetList[1] = InputTarget{kInputTypeString, text};
    run_input(typed(std::string(260, 'x') + "\r"), 1);
    EXPECT_EQ(text->length, 255);
    string_free(text);
}

TEST_F(InputTest, ExtendedKeysDoNothing) {
    BasicString* text = string_new(0, false);
    InputTargetList[1] = InputTarget{kInputTypeString, text};
    // Codes with a zero low byte are extended keys. None of them adds text or moves anything on
    // the row.
    run_input({'a', 0x3B00, 0x4800, 0x4B00, 'b', '\r'}, 1);
    EXPECT_EQ(text_of(text), "ab");
    EXPECT_EQ(row_text(1), "ab");
    string_free(text);
}

// The third run_input argument chooses whether Enter moves to a new line. Here it does, so the
// cursor lands at column 1 of row 2 while row 1 keeps the text.
TEST_F(InputTest, EnterMovesToTheNextLineAndKeepsTheText) {
    int16_t a = 0;
    InputTargetList[1] = InputTarget{kInt16, &a};
    prompt("Number? ");
    run_input(typed("42\r"), 1, 1);
    EXPECT_EQ(row_text(1), "Number? 42");
    EXPECT_EQ(dest()->cursor_x, 1);
    EXPECT_EQ(dest()->cursor_y, 2);
}

TEST_F(InputTest, WithoutNewlineTheCursorStaysAfterTheText) {
    int16_t a = 0;
    InputTargetList[1] = InputTarget{kInt16, &a};
    // Without the new line the cursor stays just after "42" typed at column 1, which is column 3
    // of row 1.
    run_input(typed("42\r"), 1, 0);
    EXPECT_EQ(dest()->cursor_x, 3);
    EXPECT_EQ(dest()->cursor_y, 1);
}

TEST_F(InputTest, RejectedKeyAtTheBottomRowLeavesNoScroll) {
    // Row 24 gets a marker text. Input then starts at column 79 of the last row, so "12" fills
    // columns 79 and 80.
    screen_locate(24, 1, 0, 0, 0, 3);
    prompt("above");
    screen_locate(25, 79, 0, 0, 0, 3);
    int16_t a = 0;
    InputTargetList[1] = InputTarget{kInt16, &a};
    // The echo of the letter wraps and scrolls the screen; taking it back undoes that.
    run_input(typed("12x\r"), 1, 0);
    EXPECT_EQ(row_text(24), "above");
    EXPECT_EQ(row_text(25).substr(78), "12");
    EXPECT_EQ(a, 12);
}

// After "ab" fills the last two columns the cursor is in a pending-wrap state. The redraw caused
// by taking back "d" must keep that state, or "c" would be put somewhere other than column 1 of
// row 2.
TEST_F(InputTest, RedrawKeepsTheWrapStateOfTheLastColumn) {
    screen_locate(1, 79, 0, 0, 0, 3);
    BasicString* text = string_new(0, false);
    InputTargetList[1] = InputTarget{kInputTypeString, text};
    // "ab" fills columns 79 and 80; Backspace of a third key redraws; "c" must go to row 2.
    run_input(typed("abd\bc\r"), 1, 0);
    EXPECT_EQ(text_of(text), "abc");
    EXPECT_EQ(row_text(1).substr(78), "ab");
    EXPECT_EQ(row_text(2), "c");
    string_free(text);
}

// The cursor starts hidden. INPUT must show it while waiting and hide it again afterwards.
TEST_F(InputTest, CursorIsShownWhileTypingAndRestoredAfter) {
    dest()->cursor_visible = 0;
    int16_t a = 0;
    InputTargetList[1] = InputTarget{kInt16, &a};
    ImageRecord* image = dest();
    std::atomic<bool> seen_visible{false};
    // Types only once the cursor shows, so INPUT cannot end before it was seen.
    std::thread typist([&] {
        // cursor_visible is a plain byte written by the INPUT thread, so it is read through
        // atomic_ref. The wait keeps the typist from sending keys before the cursor is shown.
        while (std::atomic_ref<uint8_t>(image->cursor_visible).load() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        seen_visible.store(true);
        for (KeyHitCode code : typed("1\r")) {
            key_press(code);
            key_release(code);
        }
    });
    // Called directly rather than through run_input, because the typist thread supplies the keys.
    input_statement(1, 1);
    typist.join();
    EXPECT_TRUE(seen_visible.load());
    EXPECT_EQ(image->cursor_visible, 0);
}

TEST_F(InputTest, ManualDisplayGetsOneMoreFrameAtTheEnd) {
    AutoDisplay.store(0);
    std::atomic<bool> saw_manual_request{false};
    std::atomic<bool> done{false};
    // Stands in for the display loop: a frame turns -1 into 0.
    std::thread loop([&] {
        while (!done.load()) {
            int32_t expected = -1;
            // Only a -1 is swapped, so seeing the swap proves INPUT asked for a frame at least
            // once.
            if (AutoDisplay.compare_exchange_strong(expected, 0)) saw_manual_request.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    int16_t a = 0;
    InputTargetList[1] = InputTarget{kInt16, &a};
    run_input(typed("3\r"), 1);
    done.store(true);
    loop.join();
    EXPECT_TRUE(saw_manual_request.load());
    EXPECT_EQ(AutoDisplay.load(), 0);
    EXPECT_EQ(a, 3);
}

// Nothing is typed, so only the stop request set after 50 ms can end the wait. The two-second
// bound shows that it did.
TEST_F(InputTest, StopRequestEndsTheWait) {
    int16_t a = 0;
    InputTargetList[1] = InputTarget{kInt16, &a};
    std::thread closer([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        error_state.stop_requested.store(1);
    });
    auto start = std::chrono::steady_clock::now();
    input_statement(1, 1);
    closer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// With an error number already set, INPUT must do nothing, and the target keeps 9.
TEST_F(InputTest, PendingErrorSkipsTheStatement) {
    int16_t a = 9;
    InputTargetList[1] = InputTarget{kInt16, &a};
    error_state.error_number = 5;
    input_statement(1, 1);
    EXPECT_EQ(a, 9);
}

// INPUT may change the source image while it runs, but the original must be back once it returns.
TEST_F(InputTest, SourceImageIsRestored) {
    int32_t source = image_get_source();
    int16_t a = 0;
    InputTargetList[1] = InputTarget{kInt16, &a};
    run_input(typed("1\r"), 1);
    EXPECT_EQ(image_get_source(), source);
}

// result is 0 when the text is refused, 1 for hex and 2 for octal. value is checked only when the
// result is not 0.
struct RadixCase {
    const char* text;
    int32_t result;
    uint64_t value;
};

// An empty text, "&" and "&H" count as hex with value 0. "&O17" is 1*8 + 7 = 15. The octal text of
// a one followed by 21 sevens holds exactly 1 + 21*3 = 64 set bits, so it gives UINT64_MAX; a
// leading 2 needs a 65th bit and is refused.
const RadixCase kRadixCases[] = {
    {"", 1, 0},           {"12", 0, 0},          {"&", 1, 0},
    {"&H", 1, 0},         {"&h1f", 1, 0x1F},     {"&O17", 2, 15},
    {"&o", 2, 0},         {"&X1", 0, 0},         {"&H1G", 0, 0},
    {"&O8", 0, 0},        {"&HFFFFFFFFFFFFFFFF", 1, UINT64_MAX},
    {"&H1FFFFFFFFFFFFFFFF", 0, 0},
    {"&O1777777777777777777777", 2, UINT64_MAX},
    {"&O2777777777777777777777", 0, 0},
};

TEST(InputParseRadix, Literals) {
    for (const RadixCase& c : kRadixCases) {
        // Tags any failure with the literal under test, since every case runs in one test.
        SCOPED_TRACE(c.text);
        int32_t result = input_parse_radix(reinterpret_cast<const uint8_t*>(c.text),
                                           static_cast<int32_t>(std::strlen(c.text)));
        EXPECT_EQ(result, c.result);
        if (result != 0) {
            // The parsed value is read from a shared variable set by the parse.
            EXPECT_EQ(input_radix_value, c.value);
        }
    }
}

}  // namespace

namespace {

// Graphics screens: the line is drawn as glyph pixels and the editor's own cursor is
// inverted in and out, so once INPUT ends the picture equals plain printing of the line.
TEST_F(InputTest, GraphicsScreenLeavesOnlyTheLine) {
    // Mode 13 is a graphics screen; the assert stops the test if the mode switch itself set an
    // error.
    screen_mode(13, 0, 0, kScreenPassedMode);
    ASSERT_EQ(error_state.error_number, 0u);
    BasicString* text = string_new(0, false);
    InputTargetList[1] = InputTarget{kInputTypeString, text};
    prompt("? ");
    run_input(typed("ab\bc\r"), 1, 0);
    EXPECT_EQ(text_of(text), "ac");
    const ImageRecord* image = dest();
    // Copies the whole picture after INPUT, one byte per pixel, for comparison with a reference.
    std::vector<uint8_t> after(image->pixels, image->pixels + image->width * image->height);

    // The test relies on switching away and back giving a fresh mode-13 screen. Plain printing of
    // "? ac" on it then serves as the reference.
    screen_mode(0, 0, 0, kScreenPassedMode);
    screen_mode(13, 0, 0, kScreenPassedMode);
    prompt("? ac");
    const ImageRecord* reference = dest();
    std::vector<uint8_t> expected(reference->pixels, reference->pixels + reference->width * reference->height);
    EXPECT_TRUE(after == expected);
    // Guards against an empty comparison: the reference must have at least one lit pixel.
    EXPECT_NE(std::count(expected.begin(), expected.end(), 0), static_cast<long>(expected.size()));
    string_free(text);
}

TEST_F(InputTest, GraphicsCursorIsDrawnWhileWaitingAndRemovedAfter) {
    screen_mode(13, 0, 0, kScreenPassedMode);
    // Static, so the captureless lambda assigned to input_wait_hook can reach them without a
    // capture.
    static ImageRecord* image;
    static int lit_pixels;
    image = dest();
    lit_pixels = 0;
    std::vector<uint8_t> blank(image->pixels, image->pixels + image->width * image->height);
    int16_t a = 0;
    InputTargetList[1] = InputTarget{kInt16, &a};
    // The wait step runs on INPUT's own thread with the cursor already drawn: count the
    // lit pixels of the first cell, then end the line.
    input_wait_hook = [] {
        // Counts the nonzero pixels in the 8 by 8 cell at the top-left corner, where the cursor
        // sits since nothing was printed.
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) lit_pixels += image->pixels[y * image->width + x] != 0;
        }
        // Key 13 is Enter, which ends the line with no text typed.
        key_press(13);
        key_release(13);
    };
    input_statement(1, 0);
    // The hook is cleared so later tests wait normally.
    input_wait_hook = nullptr;
    EXPECT_EQ(lit_pixels, 64);  // a full 8 x 8 block in mode 13's 8 x 8 font
    // Nothing was typed, so once the cursor is removed the picture must match the blank screen
    // copied before INPUT.
    EXPECT_TRUE(std::equal(blank.begin(), blank.end(), image->pixels));
}

}  // namespace
