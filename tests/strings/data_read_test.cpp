// READ and DATA: string and numeric items, the position rules after errors, and the
// conversions READ shares with INPUT # of files.
#include <cstdint>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "keyboard/keyboard.h"
#include "strings/data_read.h"
#include "string_test_support.h"

namespace {

// Type codes for data_read_number: a bit width, with kInputTypeFloat or'ed in for floating types.
// The cases below show 40000 overflowing the 16-bit code and 1E39 overflowing the 32-bit float
// one.
constexpr uint32_t kInt16 = 16;
constexpr uint32_t kSingle = kInputTypeFloat | 32;
constexpr uint32_t kDouble = kInputTypeFloat | 64;

// Returns the pending error number and clears it, so each check sees only the error raised since
// the previous check. A leftover error would otherwise turn every later read into a no-op.
uint32_t take_error() {
    const uint32_t n = error_state.error_number;
    error_state.error_number = 0;
    return n;
}

// The program's DATA as one buffer with its read position.
struct Data {
    explicit Data(std::string items) : bytes(std::move(items)) {}
    // The DATA items joined by commas. The data_read_* calls advance position past each item they
    // consume and past its comma.
    std::string bytes;
    int32_t position = 0;
    const uint8_t* buffer() const { return reinterpret_cast<const uint8_t*>(bytes.data()); }
    int32_t length() const { return static_cast<int32_t>(bytes.size()); }
    // The target variable starts as "old" so the check shows what the read left in it rather than
    // a fresh empty string.
    std::string read_string() {
        BasicString* v = variable_with("old");
        data_read_string(buffer(), position, length(), v);
        return text_of(v);
    }
    long double read_number(uint32_t type) { return data_read_number(buffer(), position, length(), type); }
};

}  // namespace

// error_state is global, so it is cleared before and after each test; a pending error left by one
// test would stop every read in the next.
class DataReadTest : public StringEngineTest {
protected:
    void SetUp() override {
        StringEngineTest::SetUp();
        error_state.error_number = 0;
    }
    void TearDown() override { error_state.error_number = 0; }
};

TEST_F(DataReadTest, StringItemsKeepTheirBlanksAndLoseTheirQuotes) {
    const struct {
        const char* what;
        std::string data;
        std::vector<std::string> items;
    } cases[] = {
        {"plain items", "abc, def", {"abc", " def"}},
        {"a quoted comma", "\"a,b\",c", {"a,b", "c"}},
        {"a quote inside an item is a character", "ab\"c,d", {"ab\"c", "d"}},
        {"empty items", ",,x", {"", "", "x"}},
        {"an unclosed quote ends with the data", "\"abc", {"abc"}},
        {"a closing quote at the very end", "\"x\"", {"x"}},
        {"blanks inside quotes", "\"  \",y", {"  ", "y"}},
    };
    // Each case's items are read in order with no error. One READ more must then give "" and raise
    // error 4.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Data d(c.data);
        for (const std::string& expected : c.items) {
            EXPECT_EQ(d.read_string(), expected);
            EXPECT_EQ(take_error(), 0u);
        }
        EXPECT_EQ(d.read_string(), "") << "a READ after the last item";
        EXPECT_EQ(take_error(), 4u);
    }
}

TEST_F(DataReadTest, AClosedQuoteMustBeFollowedByTheComma) {
    Data d("\"ab\"x,next");
    EXPECT_EQ(d.read_string(), "");
    EXPECT_EQ(take_error(), 4u);
    // In "ab"x,next the bytes 0 to 4 are the quoted ab and the x, so position 5 sits on the comma.
    EXPECT_EQ(d.position, 5) << "the characters already read stay read";
    EXPECT_EQ(d.read_string(), "") << "what is left before the comma";
    EXPECT_EQ(d.read_string(), "next");
}

TEST_F(DataReadTest, NumericItems) {
    // Rows give item text, type code, expected error and, when the error is 0, the value. &HFFFF
    // reads as -1 in 16 bits while decimal 40000 raises 6. A leading blank, an inner blank or
    // quotes raise 2, and an empty item or a lone & reads as 0.
    const struct {
        std::string item;
        uint32_t type;
        uint32_t error;
        long double value;
    } cases[] = {
        {"&HFF", kInt16, 0, 255},
        {"&HFFFF", kInt16, 0, -1},
        {"&hff", kInt16, 0, 255},
        {"&O777", kInt16, 0, 511},
        {"&", kInt16, 0, 0},
        {"", kInt16, 0, 0},
        {"-12.5E1", kDouble, 0, -125},
        {"+.25", kDouble, 0, 0.25L},
        {"1D2", kDouble, 0, 100},
        {"12abc", kInt16, 2, 0},
        {"1 2", kInt16, 2, 0},
        {" 1", kInt16, 2, 0},
        {"1-2", kInt16, 2, 0},
        {"1.2.3", kDouble, 2, 0},
        {"1E2.5", kDouble, 2, 0},
        {"1E2E3", kDouble, 2, 0},
        {"&G", kInt16, 2, 0},
        {"&H1G", kInt16, 2, 0},
        {"&O8", kInt16, 2, 0},
        {"\"5\"", kInt16, 2, 0},
        {"1E39", kSingle, 6, 0},
        {"-1E39", kSingle, 6, 0},
        {"1E38", kSingle, 0, static_cast<float>(1e38)},
        {"40000", kInt16, 6, 0},
        {"1E+5", kInt16, 6, 0},
        {std::string(257, '9'), kDouble, 6, 0},
        {"1E1234567890123456789", kDouble, 6, 0},
        {"1E-999999999999999999", kDouble, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        // The trailing ",7" shows where the read left off. A success must leave position on the 7;
        // a failure must leave it at 0.
        Data d(c.item + ",7");
        const long double value = d.read_number(c.type);
        EXPECT_EQ(take_error(), c.error);
        if (c.error == 0) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(d.read_number(kInt16), 7) << "the comma was consumed";
        } else {
            EXPECT_EQ(d.position, 0) << "the failing item is met again by the next READ";
        }
    }
}

// The failed numeric read leaves position on "12abc", so the string READ takes it whole. After the
// 3, position is at the end, where a further read raises 4.
TEST_F(DataReadTest, AFailingItemIsReadAgainAndTheEndIsError4) {
    Data d("12abc,3");
    d.read_number(kInt16);
    EXPECT_EQ(take_error(), 2u);
    EXPECT_EQ(d.read_string(), "12abc") << "READ into a string takes the item that failed as a number";
    EXPECT_EQ(d.read_number(kInt16), 3);
    d.read_number(kInt16);
    EXPECT_EQ(take_error(), 4u);
    EXPECT_EQ(d.position, d.length());
}

TEST_F(DataReadTest, SixtyFourBitItemsAndPendingErrors) {
    Data d("9223372036854775807,-9223372036854775809,18446744073709551615,-1");
    int32_t& p = d.position;
    EXPECT_EQ(data_read_int64(d.buffer(), p, d.length()), INT64_MAX);
    data_read_int64(d.buffer(), p, d.length());
    EXPECT_EQ(take_error(), 6u);
    // The first item is 19 digits plus its comma, so 20 is the start of the second item. The
    // overflowing read left position there, and the string read then skips that item.
    EXPECT_EQ(p, 20);
    data_read_string(d.buffer(), p, d.length(), variable_with(""));
    EXPECT_EQ(data_read_uint64(d.buffer(), p, d.length()), UINT64_MAX);
    data_read_uint64(d.buffer(), p, d.length());
    EXPECT_EQ(take_error(), 6u);

    // With error 13 pending, the uint64, number and string reads all return at once. Position and
    // the string stay unchanged, and 13 is still the error afterwards.
    error_raise(13);
    const int32_t before = p;
    data_read_uint64(d.buffer(), p, d.length());
    data_read_number(d.buffer(), p, d.length(), kInt16);
    BasicString* s = variable_with("kept");
    data_read_string(d.buffer(), p, d.length(), s);
    EXPECT_EQ(p, before) << "nothing moves while an error is pending";
    EXPECT_EQ(text_of(s), "kept");
    EXPECT_EQ(take_error(), 13u);
}
