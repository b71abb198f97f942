// Assignment of literals of every short length and some long ones, into variables that
// are the last string of the space or have a neighbour after them, growing or shrinking:
// the value arrives whole and no other string changes.
#include <gtest/gtest.h>

#include <string>

#include "string_test_support.h"
#include "strings/private/string_engine_state.h"

namespace {

std::string pattern(size_t length, char seed) {
    std::string s(length, ' ');
    for (size_t i = 0; i < length; ++i) s[i] = static_cast<char>(seed + i % 23);
    return s;
}

TEST_F(StringEngineTest, LiteralsOfEveryShortLengthArriveWholeAndLeaveNeighboursAlone) {
    const size_t lengths[] = {0, 1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 127, 128, 129, 200, 1000};
    for (bool with_neighbour : {false, true}) {
        for (size_t before : lengths) {
            for (size_t after : lengths) {
                SCOPED_TRACE(testing::Message() << "neighbour " << with_neighbour << " from " << before << " to " << after);
                const std::string old_value = pattern(before, 'a');
                const std::string new_value = pattern(after, 'A');
                BasicString* v = variable_with(old_value);
                BasicString* neighbour = with_neighbour ? variable_with("neighbour") : nullptr;
                const int32_t temporaries = string_temporary_mark();
                string_assign(v, string_new_literal(new_value.data(), static_cast<int32_t>(new_value.size())));
                EXPECT_EQ(text_of(v), new_value);
                EXPECT_EQ(string_temporary_mark(), temporaries);  // the literal is gone
                if (neighbour != nullptr) {
                    EXPECT_EQ(text_of(neighbour), "neighbour");
                    // The variable's text never runs into the neighbour's.
                    EXPECT_TRUE(v->text + v->length <= neighbour->text || v->text >= neighbour->text + neighbour->length);
                    string_free(neighbour);
                }
                EXPECT_LE(static_cast<size_t>(v->text - string_engine.main.base) + v->length, string_engine.main.used);
                string_free(v);
            }
        }
    }
    EXPECT_EQ(string_release_temporaries(mark_, 7), 7);
}

}  // namespace
