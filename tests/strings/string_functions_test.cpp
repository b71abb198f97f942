// The string functions: clamping of counts and positions, errors, results on every kind
// of argument (literal, variable, reusable temporary), fixed-length targets, and the
// packing of every numeric type into strings and back.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "string_test_support.h"

namespace {

class StringFunctionsTest : public StringEngineTest {
protected:
    // Runs the base setup first and then clears the error number, so every test starts with no
    // pending error and take_error reports only what that test raised.
    void SetUp() override {
        StringEngineTest::SetUp();
        error_state.error_number = 0;
    }
    // Clears the error number again, so an error left behind by one test cannot reach the next
    // one.
    void TearDown() override { error_state.error_number = 0; }

    // A reusable temporary (main space, not literal) holding the bytes.
    static BasicString* temporary(const std::string& bytes) {
        // Allocates a main-space temporary of the exact byte count and then copies the bytes in.
        // The copy is skipped for empty input, so nothing is copied into a zero-length text.
        BasicString* t = string_new(static_cast<int32_t>(bytes.size()), true);
        if (!bytes.empty()) std::memcpy(t->text, bytes.data(), bytes.size());
        return t;
    }
    // Reads the error number and resets it to 0. Each check therefore sees only the errors raised
    // since the previous take_error.
    uint32_t take_error() {
        const uint32_t n = error_state.error_number;
        error_state.error_number = 0;
        return n;
    }
};

// Built with an explicit length of 5 because a plain char pointer constructor would stop at the
// embedded byte 0.
const std::string kBytes("A\0\xFF z", 5);  // byte 0 and byte 255 among the text

// ---------------------------------------------------------------- LEFT$, RIGHT$, MID$

struct CutCase {
    // Expected LEFT and RIGHT of "Hello" for one count. Both functions are given the same count.
    int32_t count;
    const char* left;
    const char* right;
};

TEST_F(StringFunctionsTest, LeftAndRightClampTheirCountsWithoutErrors) {
    // Counts below 1 give an empty string and counts beyond the length give the whole text. For
    // example, 6 and INT32_MAX both give "Hello", and INT32_MIN gives "" without an error.
    const CutCase cases[] = {
        {-1, "", ""}, {INT32_MIN, "", ""}, {0, "", ""}, {1, "H", "o"},
        {3, "Hel", "llo"}, {5, "Hello", "Hello"}, {6, "Hello", "Hello"}, {INT32_MAX, "Hello", "Hello"},
    };
    // Each count runs on a literal and on a reusable temporary, so both ownership paths give the
    // same text. The single take_error per pass shows that none of the four calls raised an error.
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(text_of(string_left(literal("Hello"), c.count)), c.left);
        EXPECT_EQ(text_of(string_right(literal("Hello"), c.count)), c.right);
        EXPECT_EQ(text_of(string_left(temporary("Hello"), c.count)), c.left);
        EXPECT_EQ(text_of(string_right(temporary("Hello"), c.count)), c.right);
        EXPECT_EQ(take_error(), 0u);
    }
    // Byte 0 and byte 255 count as ordinary bytes: LEFT 3 of kBytes keeps "A", 0 and 255.
    EXPECT_EQ(text_of(string_left(literal_bytes(kBytes), 3)), std::string("A\0\xFF", 3));
    EXPECT_EQ(text_of(string_right(literal_bytes(kBytes), 4)), std::string("\0\xFF z", 4));
    EXPECT_EQ(text_of(string_left(literal(""), 3)), "");
}

// One MID case. In the table, given is 1 with every non-zero length, and each row with given 0 has
// a length of 0 and reads from the start to the end.
struct MidCase {
    int32_t start;
    int32_t length;
    int32_t given;
    const char* expected;
};

TEST_F(StringFunctionsTest, MidClampsStartAndLengthWithoutErrors) {
    // Positions before 1 use up the length. Start 0 with length 3 covers positions 0 to 2, which
    // gives "He", and start -5 with length 3 ends at -3, which gives "". With INT32_MIN and
    // INT32_MAX, the end is INT32_MIN + INT32_MAX - 1 = -2, so the result is empty. Start -1 with
    // length INT32_MAX reaches past the end and gives the whole text.
    const MidCase cases[] = {
        {1, 5, 1, "Hello"}, {2, 3, 1, "ell"}, {0, 3, 1, "He"}, {-2, 5, 1, "He"}, {-5, 3, 1, ""},
        {4, 10, 1, "lo"}, {5, 1, 1, "o"}, {6, 1, 1, ""}, {6, 0, 0, ""}, {2, 0, 1, ""}, {2, -1, 1, ""},
        {3, 0, 0, "llo"}, {0, 0, 0, "Hello"}, {INT32_MIN, 0, 0, "Hello"}, {INT32_MAX, 0, 0, ""},
        {INT32_MAX, INT32_MAX, 1, ""}, {2, INT32_MAX, 1, "ello"}, {INT32_MIN, INT32_MAX, 1, ""},
        {-1, INT32_MAX, 1, "Hello"},
    };
    for (const MidCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " length " << c.length << " given " << c.given);
        EXPECT_EQ(text_of(string_mid(literal("Hello"), c.start, c.length, c.given)), c.expected);
        EXPECT_EQ(text_of(string_mid(temporary("Hello"), c.start, c.length, c.given)), c.expected);
        EXPECT_EQ(take_error(), 0u);
    }
    // MID from position 2 for 2 bytes of kBytes gives byte 0 and byte 255, so neither byte ends or
    // shortens the text.
    EXPECT_EQ(text_of(string_mid(literal_bytes(kBytes), 2, 2, 1)), std::string("\0\xFF", 2));
    EXPECT_EQ(text_of(string_mid(literal(""), 1, 1, 1)), "");
}

// Rule of the family: the same descriptor back when nothing changes or a reusable
// temporary is narrowed; otherwise a new temporary, the old temporary freed.
TEST_F(StringFunctionsTest, SubStringsReuseOrReplaceTheirArgumentByTheOwnershipRules) {
    // A variable is not a temporary, so any change must leave its text as it is.
    BasicString* variable = variable_with("Hello");
    // LEFT 5 of a 5-byte string and MID from 1 for 9 bytes change nothing, so the very same
    // descriptor comes back.
    EXPECT_EQ(string_left(variable, 5), variable);
    EXPECT_EQ(string_mid(variable, 1, 9, 1), variable);
    // Narrowing a variable gives a new temporary and leaves the variable's text alone.
    BasicString* left = string_left(variable, 2);
    EXPECT_NE(left, variable);
    EXPECT_TRUE(left->is_temporary);
    EXPECT_EQ(text_of(variable), "Hello");

    BasicString* t = temporary("Hello");
    uint8_t* text = t->text;
    // A reusable temporary is narrowed in place. RIGHT 3 of "Hello" moves the text pointer forward
    // by 5 - 3 = 2 bytes instead of copying.
    EXPECT_EQ(string_right(t, 3), t);
    EXPECT_EQ(t->text, text + 2);
    // MID from 2 for 1 byte of what is now "llo" leaves "l" in the same descriptor. LTRIM then has
    // nothing to remove and also returns it unchanged.
    EXPECT_EQ(string_mid(t, 2, 1, 1), t);
    EXPECT_EQ(text_of(t), "l");
    EXPECT_EQ(string_ltrim(t), t);

    // A literal is not reusable: the result is a new temporary and the literal goes.
    const int32_t before = string_temporary_mark();
    BasicString* lit = literal("  x  ");
    BasicString* trimmed = string_ltrim(lit);
    EXPECT_NE(trimmed, lit);
    EXPECT_EQ(string_engine.temporaries.slots[before], kDeadSlot);
    EXPECT_EQ(text_of(trimmed), "x  ");

    // A conventional temporary is copied into the main space.
    BasicString* conventional = string_new_conventional(4, true);
    std::memcpy(conventional->text, "abcd", 4);
    BasicString* right = string_right(conventional, 2);
    EXPECT_NE(right, conventional);
    EXPECT_FALSE(right->in_conventional_space);
    EXPECT_EQ(text_of(right), "cd");
    // Releasing back to the fixture's mark and finding the mark unchanged shows that the test left
    // no temporaries behind.
    string_release_temporaries(mark_, 0);
    EXPECT_EQ(string_temporary_mark(), mark_);
}

// ---------------------------------------------------------------- INSTR

struct InstrCase {
    // One INSTR case. The table shows that given changes the result at start 0: an empty sought
    // string gives 1 with given 0 but 0 with given 1.
    int32_t start;
    const char* s;
    const char* sought;
    int32_t given;
    int32_t expected;
};

TEST_F(StringFunctionsTest, InstrFindsTheFirstFullMatchFromTheStart) {
    // In "abcabd", the partial match "ab" at position 1 fails at 'c', and the search goes on to
    // the full match at position 4.
    const InstrCase cases[] = {
        {0, "aaa", "aa", 0, 1},        // overlapping matches: the first
        {2, "aaa", "aa", 1, 2},
        {3, "aaa", "aa", 1, 0},        // does not fit any more
        {0, "Hello", "", 0, 1},        // an empty sought string is found at the start
        {3, "Hello", "", 1, 3},
        {0, "Hello", "", 1, 0},        // … but not before the first position
        {0, "Hello", "l", 1, 3},       // a start below 1 counts as 1
        {INT32_MIN, "Hello", "o", 1, 5},
        {6, "Hello", "", 1, 0},        // beyond the end
        {INT32_MAX, "Hello", "o", 1, 0},
        {1, "", "", 0, 0},             // nothing is found in an empty string
        {1, "", "a", 0, 0},
        {1, "Hello", "Hello!", 1, 0},
        {1, "Hello", "lo", 1, 4},
        {1, "Hello", "LO", 1, 0},      // case matters
        {1, "abcabd", "abd", 1, 4},    // a partial match does not stop the search
    };
    for (const InstrCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " \"" << c.s << "\" \"" << c.sought << "\"");
        EXPECT_EQ(string_instr(c.start, literal(c.s), literal(c.sought), c.given), c.expected);
    }
    // Byte 0 followed by 255 is found at position 2 of kBytes. The same two bytes in the reverse
    // order do not occur, which gives 0.
    EXPECT_EQ(string_instr(1, literal_bytes(kBytes), literal_bytes(std::string("\0\xFF", 2)), 1), 2);
    EXPECT_EQ(string_instr(1, literal_bytes(kBytes), literal_bytes(std::string("\xFF\0", 2)), 1), 0);
    EXPECT_EQ(take_error(), 0u);
}

TEST_F(StringFunctionsTest, NumberResultsLeaveTheirArgumentsToTheStatementEnd) {
    BasicString* s = temporary("Hello");
    BasicString* sought = temporary("l");
    // INSTR, ASC, ASC at a position and the 16-bit unpack all return numbers and leave their
    // temporary arguments alive. The texts stay intact and temporary_index stays non-zero until
    // the release at the end of the statement.
    EXPECT_EQ(string_instr(1, s, sought, 0), 3);
    EXPECT_EQ(string_asc(s), 'H');
    EXPECT_EQ(string_asc_at(s, 5), 'o');
    // The first two bytes are read low byte first: 'H' | 'e' << 8.
    EXPECT_EQ(string_unpack_int16(s), 'H' | ('e' << 8));
    EXPECT_EQ(text_of(s), "Hello");
    EXPECT_EQ(text_of(sought), "l");
    EXPECT_NE(s->temporary_index, 0);
    string_release_temporaries(mark_, 0);
    EXPECT_EQ(string_temporary_mark(), mark_);
}

// ---------------------------------------------------------------- case, trimming, codes

TEST_F(StringFunctionsTest, CaseChangesOnlyAsciiLetters) {
    // Every byte value from 0 to 255 goes in once. The expected results shift only 'a' to 'z' and
    // 'A' to 'Z' by 32, for example 'a' (97) to 'A' (65).
    std::string all(256, '\0');
    for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<char>(i);
    std::string upper = all, lower = all;
    // Where char is signed, bytes above 127 are negative and never fall in the letter range, so
    // the reference keeps them unchanged as intended.
    for (char& c : upper) if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    for (char& c : lower) if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    EXPECT_EQ(text_of(string_upper(literal_bytes(all))), upper);
    EXPECT_EQ(text_of(string_lower(literal_bytes(all))), lower);
    EXPECT_EQ(text_of(string_upper(temporary(all))), upper);
    EXPECT_EQ(text_of(string_lower(temporary(all))), lower);

    // Nothing to change: the very same descriptor.
    BasicString* variable = variable_with("ABC 123 \xE4");
    EXPECT_EQ(string_upper(variable), variable);
    BasicString* lit = literal("abc");
    EXPECT_EQ(string_lower(lit), lit);
    BasicString* empty = literal("");
    EXPECT_EQ(string_upper(empty), empty);
    // A change on a variable makes a copy and leaves the variable alone.
    BasicString* changed = string_lower(variable);
    EXPECT_NE(changed, variable);
    EXPECT_EQ(text_of(changed), "abc 123 \xE4");
    EXPECT_EQ(text_of(variable), "ABC 123 \xE4");
    // A reusable temporary is changed in place.
    BasicString* t = temporary("mixed Case");
    // A reusable temporary is changed in place and returned as the same descriptor.
    EXPECT_EQ(string_upper(t), t);
    EXPECT_EQ(text_of(t), "MIXED CASE");
}

// Only byte 32 is trimmed. A tab, byte 0 or byte 255 stops the trim: " \0 " loses just the leading
// space to LTRIM and just the trailing space to RTRIM.
TEST_F(StringFunctionsTest, TrimmingRemovesOnlySpaces) {
    const struct {
        std::string in;
        std::string left;
        std::string right;
    } cases[] = {
        {"", "", ""}, {"   ", "", ""}, {"  a b  ", "a b  ", "  a b"}, {"ab", "ab", "ab"},
        {"\ta\t", "\ta\t", "\ta\t"}, {std::string(" \0 ", 3), std::string("\0 ", 2), std::string(" \0", 2)},
        {" \xFF", "\xFF", " \xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const std::string& in = c.in;
        const std::string& left = c.left;
        const std::string& right = c.right;
        EXPECT_EQ(text_of(string_ltrim(literal_bytes(in))), left);
        EXPECT_EQ(text_of(string_rtrim(literal_bytes(in))), right);
        EXPECT_EQ(text_of(string_ltrim(temporary(in))), left);
        EXPECT_EQ(text_of(string_rtrim(temporary(in))), right);
    }
    // A variable with no spaces to trim comes back as the same descriptor, with no copy made.
    BasicString* variable = variable_with("x");
    EXPECT_EQ(string_ltrim(variable), variable);
    EXPECT_EQ(string_rtrim(variable), variable);
}

TEST_F(StringFunctionsTest, CharacterCodesAndTheirErrors) {
    // Codes 0 to 255 give one-byte strings, and ASC reads each code back unchanged.
    for (int32_t code : {0, 1, 65, 254, 255}) {
        BasicString* s = string_chr(code);
        ASSERT_EQ(s->length, 1);
        EXPECT_EQ(s->text[0], code);
        EXPECT_EQ(string_asc(s), code);
    }
    EXPECT_EQ(take_error(), 0u);
    // Any code outside 0 to 255 gives an empty string and error 5. That includes INT32_MIN and
    // INT32_MAX.
    for (int32_t code : {-1, 256, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(string_chr(code)->length, 0) << code;
        EXPECT_EQ(take_error(), 5u) << code;
    }
    // ASC of an empty string gives 0 together with error 5.
    EXPECT_EQ(string_asc(literal("")), 0);
    EXPECT_EQ(take_error(), 5u);
    // Valid positions run from 1 to the length. In kBytes, position 2 is byte 0, position 3 is 255
    // and position 5 is 'z'. Positions 0, 6 and below 1 give 0 with error 5.
    const struct {
        int32_t position;
        int32_t code;
        uint32_t error;
    } positions[] = {{1, 'A', 0}, {2, 0, 0}, {3, 255, 0}, {5, 'z', 0}, {0, 0, 5}, {6, 0, 5}, {-1, 0, 5}, {INT32_MIN, 0, 5}};
    for (const auto& p : positions) {
        EXPECT_EQ(string_asc_at(literal_bytes(kBytes), p.position), p.code) << p.position;
        EXPECT_EQ(take_error(), p.error) << p.position;
    }
    // The result is the code byte followed by the word, low byte first, so 0x1234 adds 0x34 and
    // then 0x12.
    BasicString* cw = string_code_and_word(0xFF, 0x1234);
    EXPECT_EQ(text_of(cw), std::string("\xFF\x34\x12", 3));
}

TEST_F(StringFunctionsTest, SpaceAndRepeatBuildRunsOfOneByte) {
    EXPECT_EQ(text_of(string_space(3)), "   ");
    EXPECT_EQ(text_of(string_space(0)), "");
    // Negative counts, including INT32_MIN, clamp to an empty string with no error.
    EXPECT_EQ(text_of(string_space(-7)), "");
    EXPECT_EQ(text_of(string_space(INT32_MIN)), "");
    EXPECT_EQ(text_of(string_repeat(4, '*')), "****");
    EXPECT_EQ(text_of(string_repeat(2, 0)), std::string(2, '\0'));
    EXPECT_EQ(text_of(string_repeat(2, 255)), "\xFF\xFF");
    // Only the low 8 bits of the code count: 256 + 'a' gives 'a', and -1 gives 255.
    EXPECT_EQ(text_of(string_repeat(3, 256 + 'a')), "aaa");  // only the low 8 bits count
    EXPECT_EQ(text_of(string_repeat(2, -1)), "\xFF\xFF");
    EXPECT_EQ(text_of(string_repeat(-1, 'a')), "");
    // A large count of 100000 succeeds without an error, and the result is a temporary like the
    // other results.
    EXPECT_EQ(string_space(100000)->length, 100000);
    EXPECT_EQ(take_error(), 0u);
    EXPECT_TRUE(string_space(1)->is_temporary);
}

// ---------------------------------------------------------------- MID$ statement, LSET, RSET

struct MidAssignCase {
    // One MID statement case, written into a fresh "abcdef" each time.
    int32_t start;
    int32_t length;
    const char* source;
    int32_t given;
    const char* expected;
};

TEST_F(StringFunctionsTest, MidStatementOverwritesInPlaceAndNeverChangesTheLength) {
    // The write stops at the end of the target: start 5 with "XYZ" fits only "XY". Positions below
    // 1 skip that many source bytes. Start 0 skips one byte and writes "YZ" at 1, start -1 skips
    // two, and start -2 skips all three. With a length of 2, start 0 covers only position 1 after
    // the skip, which gives "Y".
    const MidAssignCase cases[] = {
        {1, 0, "XY", 0, "XYcdef"},
        {5, 0, "XYZ", 0, "abcdXY"},      // cut at the end of the target
        {6, 0, "XYZ", 0, "abcdeX"},
        {7, 0, "XYZ", 0, "abcdef"},      // beyond the end: nothing
        {2, 1, "XYZ", 1, "aXcdef"},
        {2, 9, "XY", 1, "aXYdef"},       // limited by the source
        {2, 0, "XY", 1, "abcdef"},
        {2, -3, "XY", 1, "abcdef"},
        {0, 0, "XYZ", 0, "YZcdef"},      // the first byte of the source is skipped
        {-1, 0, "XYZ", 0, "Zbcdef"},
        {-2, 0, "XYZ", 0, "abcdef"},     // the skip uses the whole source
        {0, 2, "XYZ", 1, "Ybcdef"},
        {INT32_MIN, INT32_MAX, "XYZ", 1, "abcdef"},
        {INT32_MAX, INT32_MAX, "XYZ", 1, "abcdef"},
        {3, INT32_MAX, "", 1, "abcdef"},
    };
    for (const MidAssignCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.length << " " << c.source);
        BasicString* target = variable_with("abcdef");
        BasicString* source = literal(c.source);
        string_mid_assign(target, c.start, c.length, source, c.given);
        EXPECT_EQ(text_of(target), c.expected);
        // The statement does not free its source, and no case raises an error.
        EXPECT_NE(source->temporary_index, 0);  // the source is not freed
        EXPECT_EQ(take_error(), 0u);
    }
    // Target and source the same string: an overlap-safe move.
    BasicString* same = variable_with("abcdef");
    // Target and source are the same string. Writing it at position 2 must move "abcde" one byte
    // right, which gives "aabcde". A forward byte-by-byte copy would repeat 'a' instead.
    string_mid_assign(same, 2, 0, same, 0);
    EXPECT_EQ(text_of(same), "aabcde");
    // Copying the string's own first three bytes onto themselves leaves it unchanged.
    string_mid_assign(same, 1, 3, same, 1);
    EXPECT_EQ(text_of(same), "aabcde");
    // The shared empty string, a pending error and a fixed-length target.
    string_mid_assign(string_shared_empty, 1, 1, literal("x"), 1);
    EXPECT_EQ(string_shared_empty->length, 0);
    BasicString* target = variable_with("abc");
    // With error 9 pending, the statement writes nothing.
    error_state.error_number = 9;
    string_mid_assign(target, 1, 1, literal("x"), 1);
    EXPECT_EQ(text_of(target), "abc");
    error_state.error_number = 0;
    char storage[4] = {'w', 'x', 'y', 'z'};
    // The target text is the caller's array. Writing "1234" at 3 fills only the two bytes left,
    // and the length stays 4.
    BasicString* fixed = string_new_external(storage, 4, false);
    string_mid_assign(fixed, 3, 0, literal("1234"), 0);
    EXPECT_EQ(std::string(storage, 4), "wx12");
}

TEST_F(StringFunctionsTest, LsetAndRsetJustifyIntoTheTargetsWidth) {
    // LSET pads on the right and RSET pads on the left with spaces. A source longer than the
    // target keeps its first six bytes in both cases.
    const struct {
        const char* source;
        const char* left;
        const char* right;
    } cases[] = {
        {"ab", "ab    ", "    ab"}, {"", "      ", "      "}, {"abcdef", "abcdef", "abcdef"},
        {"abcdefgh", "abcdef", "abcdef"},  // a longer source keeps its first bytes both ways
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // The storage is prefilled with '-', so any byte the call fails to write would show.
        char storage[6];
        std::memset(storage, '-', 6);
        BasicString* fixed = string_new_external(storage, 6, false);
        BasicString* source = literal(c.source);
        string_lset(fixed, source);
        EXPECT_EQ(std::string(storage, 6), c.left);
        string_rset(fixed, source);
        EXPECT_EQ(std::string(storage, 6), c.right);
        EXPECT_EQ(fixed->length, 6);
        EXPECT_NE(source->temporary_index, 0);
    }
    // A variable-length target keeps its length too; its own text can be the source.
    BasicString* v = variable_with("abcd");
    string_rset(v, literal("xy"));
    EXPECT_EQ(text_of(v), "  xy");
    // front is the first two bytes of whole's own storage. RSET must read "ab" before writing the
    // padding spaces over it, which gives "  ab".
    char shared[4] = {'a', 'b', 'c', 'd'};
    BasicString* whole = string_new_external(shared, 4, false);
    BasicString* front = string_new_external(shared, 2, false);
    string_rset(whole, front);
    EXPECT_EQ(std::string(shared, 4), "  ab");
    // Nothing happens while an error is pending.
    error_state.error_number = 5;
    string_lset(v, literal("zz"));
    EXPECT_EQ(text_of(v), "  xy");
}

TEST_F(StringFunctionsTest, LsetOnAFieldBoundStringTellsTheFileSide) {
    // told is static so the lambda needs no capture. The hook records which string it was called
    // for.
    static BasicString* told = nullptr;
    string_field_changed_hook = [](BasicString* s) { told = s; };
    char storage[4];
    BasicString* field = string_new_external(storage, 4, false);
    string_lset(field, literal("x"));
    EXPECT_EQ(told, nullptr);  // not bound
    // The static, aligned buffer gives field_binding a non-null address. The test itself only
    // stores that address.
    alignas(8) static char binding_record[16];
    field->field_binding = reinterpret_cast<FieldBinding*>(binding_record);
    string_rset(field, literal("y"));
    EXPECT_EQ(told, field);
    // The binding and the hook are reset, so later tests see an unbound field and no hook.
    field->field_binding = nullptr;
    string_field_changed_hook = nullptr;
}

// ---------------------------------------------------------------- packing

template <typename T>
void expect_round_trip(BasicString* (*pack)(T), T (*unpack)(const BasicString*), T value, int32_t length) {
    // The packed string must have the given length and hold the value's bytes exactly as they are
    // in memory. Unpacking must restore the same bit pattern, and memcmp is used so that a -0.0
    // turning into 0.0 would also be caught.
    BasicString* packed = pack(value);
    ASSERT_EQ(packed->length, length);
    EXPECT_EQ(std::memcmp(packed->text, &value, static_cast<size_t>(length)), 0);
    const T back = unpack(packed);
    EXPECT_EQ(std::memcmp(&back, &value, sizeof(T)), 0);
}

TEST_F(StringFunctionsTest, EveryNumericTypePacksToItsBytesAndBack) {
    for (int8_t v : {int8_t{0}, int8_t{-1}, int8_t{INT8_MIN}, int8_t{INT8_MAX}}) expect_round_trip(string_pack_int8, string_unpack_int8, v, 1);
    for (uint8_t v : {uint8_t{0}, uint8_t{255}}) expect_round_trip(string_pack_uint8, string_unpack_uint8, v, 1);
    for (int16_t v : {int16_t{0}, int16_t{-1}, int16_t{INT16_MIN}, int16_t{INT16_MAX}, int16_t{0x1234}}) {
        expect_round_trip(string_pack_int16, string_unpack_int16, v, 2);
    }
    for (uint16_t v : {uint16_t{0}, uint16_t{65535}}) expect_round_trip(string_pack_uint16, string_unpack_uint16, v, 2);
    for (int32_t v : {0, -1, INT32_MIN, INT32_MAX}) expect_round_trip(string_pack_int32, string_unpack_int32, v, 4);
    for (uint32_t v : {0u, UINT32_MAX}) expect_round_trip(string_pack_uint32, string_unpack_uint32, v, 4);
    for (int64_t v : {int64_t{0}, int64_t{-1}, int64_t{INT64_MIN}, int64_t{INT64_MAX}}) {
        expect_round_trip(string_pack_int64, string_unpack_int64, v, 8);
    }
    for (uint64_t v : {uint64_t{0}, UINT64_MAX}) expect_round_trip(string_pack_uint64, string_unpack_uint64, v, 8);
    // The values include negative zero, a subnormal (FLT_TRUE_MIN) and infinity. Each has to
    // survive byte for byte.
    for (float v : {0.0f, -0.0f, 1.5f, -FLT_MAX, FLT_MIN, FLT_TRUE_MIN, std::numeric_limits<float>::infinity()}) {
        expect_round_trip(string_pack_single, string_unpack_single, v, 4);
    }
    for (double v : {0.0, -2.5, DBL_MAX, DBL_TRUE_MIN, -std::numeric_limits<double>::infinity()}) {
        expect_round_trip(string_pack_double, string_unpack_double, v, 8);
    }
    // Both results are spelled out byte by byte. 0x1234 packs as 0x34 and then 0x12, low byte
    // first.
    EXPECT_EQ(text_of(string_pack_int16(0x1234)), "\x34\x12");  // little-endian
    EXPECT_EQ(text_of(string_pack_single(1.0f)), std::string("\0\0\x80\x3F", 4));
    // NaN is checked with isnan because NaN never compares equal, not even to itself.
    EXPECT_TRUE(std::isnan(string_unpack_double(string_pack_double(std::nan("")))));
    EXPECT_EQ(take_error(), 0u);

    // Extended: 32 bytes, the 10-byte value and zeros.
    for (long double v : {0.0L, -1.0L / 3.0L, LDBL_MAX, LDBL_MIN, LDBL_TRUE_MIN}) {
        BasicString* packed = string_pack_extended(v);
        ASSERT_EQ(packed->length, 32);
        EXPECT_EQ(std::memcmp(packed->text, &v, 10), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(packed->text) + 10, 22), std::string(22, '\0'));
        EXPECT_EQ(string_unpack_extended(packed), v);
    }
}

TEST_F(StringFunctionsTest, UnpackingAShortStringRaisesError5AndGivesZero) {
    // Each unpack needs at least the size of its type. Seven bytes fall one short for the 8-byte
    // types, 31 bytes fall short of the 32-byte extended form, and a 9-bit field needs 2 bytes. A
    // short string gives 0 and error 5.
    const std::string seven(7, '\x7F');
    EXPECT_EQ(string_unpack_int8(literal("")), 0);
    EXPECT_EQ(take_error(), 5u);
    EXPECT_EQ(string_unpack_int16(literal("a")), 0);
    EXPECT_EQ(take_error(), 5u);
    EXPECT_EQ(string_unpack_uint32(literal("abc")), 0u);
    EXPECT_EQ(take_error(), 5u);
    EXPECT_EQ(string_unpack_int64(literal_bytes(seven)), 0);
    EXPECT_EQ(take_error(), 5u);
    EXPECT_EQ(string_unpack_single(literal("abc")), 0.0f);
    EXPECT_EQ(take_error(), 5u);
    EXPECT_EQ(string_unpack_double(literal_bytes(seven)), 0.0);
    EXPECT_EQ(take_error(), 5u);
    EXPECT_EQ(string_unpack_extended(literal_bytes(std::string(31, '\x7F'))), 0.0L);
    EXPECT_EQ(take_error(), 5u);
    EXPECT_EQ(string_unpack_bits(literal("a"), 9), 0);
    EXPECT_EQ(take_error(), 5u);
    // Longer strings are fine: only the first bytes count.
    EXPECT_EQ(string_unpack_int16(literal("\x01\x02zzz")), 0x0201);
    EXPECT_EQ(string_unpack_uint8(literal("\xFF")), 255);
    EXPECT_EQ(string_unpack_int8(literal("\xFF")), -1);
    EXPECT_EQ(take_error(), 0u);
}

TEST_F(StringFunctionsTest, BitFieldsKeepTheirLowBitsAndSignExtend) {
    // The packed length is the number of whole bytes that hold the bits, so 9 bits take 2 bytes
    // and 33 bits take 5. Only the low bits are kept: 0x1FF in 8 bits becomes 0xFF. A set top bit
    // sign-extends the signed read: 5 in 3 bits (binary 101) reads as -3, while 0x7FF in 12 bits
    // has its top bit clear and stays positive.
    const struct {
        int32_t bits;
        uint64_t value;
        int32_t length;
        uint64_t unsigned_back;
        int64_t signed_back;
    } cases[] = {
        {1, 1, 1, 1, -1},
        {1, 2, 1, 0, 0},
        {3, 5, 1, 5, -3},
        {7, 0x7F, 1, 0x7F, -1},
        {8, 0x1FF, 1, 0xFF, -1},
        {9, 0x100, 2, 0x100, -256},
        {12, 0x7FF, 2, 0x7FF, 0x7FF},
        {33, uint64_t{1} << 32, 5, uint64_t{1} << 32, -(int64_t{1} << 32)},
        {63, UINT64_MAX, 8, UINT64_MAX >> 1, -1},
        {64, UINT64_MAX, 8, UINT64_MAX, -1},
        {64, uint64_t{1} << 63, 8, uint64_t{1} << 63, INT64_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        BasicString* packed = string_pack_bits(c.value, c.bits);
        EXPECT_EQ(packed->length, c.length);
        EXPECT_EQ(string_unpack_ubits(packed, c.bits), c.unsigned_back);
        EXPECT_EQ(string_unpack_bits(packed, c.bits), c.signed_back);
    }
    // Unpacking ignores bits above the field even when the bytes hold them.
    EXPECT_EQ(string_unpack_ubits(literal("\xFF\xFF"), 9), 0x1FFu);
    EXPECT_EQ(take_error(), 0u);
    // A bit count outside 1 to 64 gives an empty string when packing, and 0 when unpacking, each
    // with error 5.
    for (int32_t bits : {0, -1, 65, INT32_MAX}) {
        EXPECT_EQ(string_pack_bits(1, bits)->length, 0);
        EXPECT_EQ(take_error(), 5u);
        EXPECT_EQ(string_unpack_bits(literal("abcdefgh"), bits), 0);
        EXPECT_EQ(take_error(), 5u);
    }
}

// The older format: 1.0 is 00 00 00 81; the sign sits in the top bit of the byte before
// last; the exponent byte is IEEE's plus 2; exponent byte 0 is zero.
TEST_F(StringFunctionsTest, TheOlderFloatFormatMatchesItsKnownLayouts) {
    const struct {
        double value;
        const char* single_bytes;
        const char* double_bytes;
    } cases[] = {
        {1.0, "\x00\x00\x00\x81", "\x00\x00\x00\x00\x00\x00\x00\x81"},
        {-1.0, "\x00\x00\x80\x81", "\x00\x00\x00\x00\x00\x00\x80\x81"},
        {0.5, "\x00\x00\x00\x80", "\x00\x00\x00\x00\x00\x00\x00\x80"},
        {10.0, "\x00\x00\x20\x84", "\x00\x00\x00\x00\x00\x00\x20\x84"},
        {0.1, "\xCD\xCC\x4C\x7D", "\xD0\xCC\xCC\xCC\xCC\xCC\x4C\x7D"},
        {0.0, "\x00\x00\x00\x00", "\x00\x00\x00\x00\x00\x00\x00\x00"},
        {-0.0, "\x00\x00\x00\x00", "\x00\x00\x00\x00\x00\x00\x00\x00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The second argument chooses the 4-byte or the 8-byte record.
        BasicString* single = string_pack_old_float(c.value, 4);
        EXPECT_EQ(text_of(single), std::string(c.single_bytes, 4));
        // The 4-byte record holds only single precision, so the expected value is the double
        // rounded through float. 0.1, for example, comes back as that float's value.
        EXPECT_EQ(string_unpack_old_float(single, 4), static_cast<double>(static_cast<float>(c.value)));
        BasicString* dbl = string_pack_old_float(c.value, 8);
        EXPECT_EQ(text_of(dbl), std::string(c.double_bytes, 8));
        EXPECT_EQ(string_unpack_old_float(dbl, 8), c.value);
    }
    EXPECT_EQ(take_error(), 0u);
}

TEST_F(StringFunctionsTest, TheOlderFloatFormatRoundTripsAndRejectsWhatItCannotHold) {
    // Every double inside the range comes back exactly (55 mantissa bits hold 53).
    for (double v : {3.141592653589793, -1e-30, 1e37, 1.7e38, 2.938735877055719e-39, 123456789.0}) {
        // The 8-byte record must give each double back exactly. The 4-byte record must give the
        // value rounded through float.
        EXPECT_EQ(string_unpack_old_float(string_pack_old_float(v, 8), 8), v) << v;
        const auto single = static_cast<double>(static_cast<float>(v));
        EXPECT_EQ(string_unpack_old_float(string_pack_old_float(v, 4), 4), single) << v;
    }
    EXPECT_EQ(take_error(), 0u);
    // Too large, infinite or not a number: error 5 and an empty string.
    for (double v : {1.8e38, -1e300, DBL_MAX, std::numeric_limits<double>::infinity(), std::nan("")}) {
        EXPECT_EQ(string_pack_old_float(v, 8)->length, 0) << v;
        EXPECT_EQ(take_error(), 5u) << v;
        EXPECT_EQ(string_pack_old_float(v, 4)->length, 0) << v;
        EXPECT_EQ(take_error(), 5u) << v;
    }
    // Below the smallest exponent the value becomes 0.
    EXPECT_EQ(text_of(string_pack_old_float(1e-40, 8)), std::string(8, '\0'));
    EXPECT_EQ(text_of(string_pack_old_float(1e-45, 4)), std::string(4, '\0'));
    EXPECT_EQ(take_error(), 0u);
    // Unpacking needs the whole record: a string one byte short of it is error 5 and 0,
    // although the byte after its end (outside the string) would make the value 1.
    const struct {
        int32_t bytes;
        const char* record;  // the whole record of 1.0
    } short_cases[] = {
        {4, "\x00\x00\x00\x81"},
        {8, "\x00\x00\x00\x00\x00\x00\x00\x81"},
    };
    for (const auto& c : short_cases) {
        SCOPED_TRACE(c.bytes);
        // string_new_literal is given a byte count. The full record reads as 1.0, but a count one
        // short gives 0 and error 5, so the function honours the length even though the next byte
        // in memory would complete the record.
        EXPECT_EQ(string_unpack_old_float(string_new_literal(c.record, c.bytes), c.bytes), 1.0);
        EXPECT_EQ(take_error(), 0u);
        EXPECT_EQ(string_unpack_old_float(string_new_literal(c.record, c.bytes - 1), c.bytes), 0.0);
        EXPECT_EQ(take_error(), 5u);
    }
    // The largest exponent byte still fits a SINGLE.
    EXPECT_EQ(string_unpack_old_float(literal("\xFF\xFF\x7F\xFF"), 4), static_cast<double>(FLT_MAX) / 2);
    EXPECT_EQ(string_unpack_old_float(literal("\xFF\xFF\xFF\xFF\xFF\xFF\x7F\xFF"), 8), 0x1p127);
    // Only 4 and 8 are accepted sizes. Size 5 gives an empty string and error 5.
    EXPECT_EQ(string_pack_old_float(1.0, 5)->length, 0);
    EXPECT_EQ(take_error(), 5u);
}

}  // namespace
