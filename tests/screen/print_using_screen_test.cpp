// PRINT USING on the screen: the formatted text is one PRINT item, moved to a new row when
// it does not fit, wrapped and scrolled like any other, and the line ended on request.
#include <string>

#include "screen_fixture.h"
#include "strings/strings.h"

namespace {

class PrintUsingScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        string_engine_init();
        ScreenTest::SetUp();
        mark_ = string_temporary_mark();
    }
    // One PRINT USING statement of integers through the template.
    void print_using(const char* templ, std::initializer_list<int64_t> values, int32_t end_line) {
        BasicString* t = string_new_from_c(templ);
        BasicString* output = string_new(0, false);
        int32_t position = 0;
        for (int64_t v : values) position = print_using_integer(t, v, position, output);
        print_using_output(0, output, end_line);
        string_release_temporaries(mark_, 0);
    }
    int32_t mark_ = 0;
};

TEST_F(PrintUsingScreenTest, TheFormattedTextIsOnePrintItem) {
    print_using("[###]", {1, 22}, 1);
    EXPECT_EQ(row_text(1), "[  1][ 22]");
    EXPECT_EQ(dest()->cursor_y, 2);
    EXPECT_EQ(dest()->cursor_x, 1);

    // Without a line end the cursor stays after the text.
    print_using("<#>", {7}, 0);
    EXPECT_EQ(dest()->cursor_x, 4);

    // A text that does not fit in the rest of the row starts a new one.
    locate(5, 75);
    print_using("#########", {123}, 1);
    EXPECT_EQ(row_text(5), "");
    EXPECT_EQ(row_text(6), "      123");

    // A text longer than a row wraps onto the next.
    locate(8, 1);
    print_using(std::string(85, '#').c_str(), {5}, 1);
    EXPECT_EQ(row_text(8), "");
    EXPECT_EQ(row_text(9), "    5");
    EXPECT_EQ(string_temporary_mark(), mark_);
}

TEST_F(PrintUsingScreenTest, PrintingAtTheBottomScrolls) {
    locate(24, 1);
    print_using("bottom ##", {1}, 1);
    print_using("next ##", {2}, 1);
    EXPECT_EQ(row_text(22), "bottom  1");
    EXPECT_EQ(row_text(23), "next  2");
    EXPECT_EQ(dest()->cursor_y, 24);
}

TEST_F(PrintUsingScreenTest, AnErrorInTheStatementPrintsNothing) {
    print_using("no field here", {1}, 1);
    EXPECT_EQ(take_error(), 5u);
    EXPECT_EQ(row_text(1), "");
    EXPECT_EQ(dest()->cursor_y, 1);
}

}  // namespace
