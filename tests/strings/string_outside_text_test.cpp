// Text whose size comes from outside the program: the length bound (error 14) is checked
// before any byte is read or any room is taken, and memory the machine refuses is error 7
// in a process that goes on, never an exception, a critical exit or a write past room.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "errors/errors.h"
#include "string_test_support.h"
#include "strings/private/string_engine_state.h"
#include "support/memory_limit.h"

namespace {

class StringOutsideTextTest : public StringEngineTest {
protected:
    void SetUp() override {
        StringEngineTest::SetUp();
        error_state.error_number = 0;
    }
    void TearDown() override { error_state.error_number = 0; }
    static uint32_t take_error() {
        const uint32_t n = error_state.error_number;
        error_state.error_number = 0;
        return n;
    }
};

// Lengths past the bound, each given as the 64-bit count a file or a peer can claim. The
// bytes pointer is never read for them: it points at a single byte.
constexpr uint64_t kTooLong[] = {
    kStringMaxLength + 1,
    uint64_t{1} << 31,            // a 32-bit cast makes this negative
    (uint64_t{1} << 32) + 5,      // a 32-bit cast makes this 5
    uint64_t{1} << 40,
    UINT64_MAX,
};

TEST_F(StringOutsideTextTest, TheBoundIsTheLongestLengthTheEngineGivesAString) {
    EXPECT_EQ(kStringMaxLength, static_cast<uint64_t>(INT32_MAX - kStringSpareBytes));
}

TEST_F(StringOutsideTextTest, TooLongIsErrorFourteenWithoutTakingRoomOrReadingTheBytes) {
    const uint8_t one_byte = 'x';
    BasicString* target = variable_with("kept");
    for (const uint64_t length : kTooLong) {
        SCOPED_TRACE(length);
        const size_t space_before = string_engine.main.size;
        const size_t used_before = string_engine.main.used;
        const int32_t temporaries_before = string_temporary_mark();

        EXPECT_EQ(string_new_for_text(length), nullptr);
        EXPECT_EQ(take_error(), 14u);
        EXPECT_EQ(string_new_from_bytes(&one_byte, length), nullptr);
        EXPECT_EQ(take_error(), 14u);
        EXPECT_FALSE(string_assign_bytes(target, &one_byte, length));
        EXPECT_EQ(take_error(), 14u);
        EXPECT_EQ(text_of(target), "kept");

        StringTextCollector collector;
        EXPECT_TRUE(collector.push('a'));
        EXPECT_FALSE(collector.append(&one_byte, length));
        EXPECT_EQ(take_error(), 14u);
        EXPECT_TRUE(collector.failed());
        // Later bytes are dropped and nothing is assigned.
        EXPECT_FALSE(collector.push('b'));
        EXPECT_EQ(collector.size(), 1u);
        EXPECT_FALSE(collector.assign_to(target));
        EXPECT_EQ(text_of(target), "kept");
        EXPECT_EQ(take_error(), 0u);

        EXPECT_EQ(string_engine.main.size, space_before);
        EXPECT_EQ(string_engine.main.used, used_before);
        EXPECT_EQ(string_temporary_mark(), temporaries_before);
    }
}

TEST_F(StringOutsideTextTest, TextsWithinTheBoundBecomeTheValue) {
    const std::string bytes("a\0b \t", 5);
    BasicString* target = variable_with("old value");
    EXPECT_TRUE(string_assign_bytes(target, bytes.data(), bytes.size()));
    EXPECT_EQ(text_of(target), bytes);
    EXPECT_TRUE(string_assign_bytes(target, nullptr, 0));
    EXPECT_EQ(text_of(target), "");
    EXPECT_TRUE(string_assign_bytes(nullptr, bytes.data(), bytes.size()));

    BasicString* temporary = string_new_from_bytes(bytes.data(), bytes.size());
    ASSERT_NE(temporary, nullptr);
    EXPECT_EQ(text_of(temporary), bytes);
    EXPECT_NE(temporary->temporary_index, 0);

    // The collector keeps every byte in order across its growth; trailing blanks go.
    StringTextCollector collector;
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        const auto c = static_cast<uint8_t>(i * 7);
        EXPECT_TRUE(collector.push(c));
        expected.push_back(static_cast<char>(c));
    }
    EXPECT_TRUE(collector.append(" \t \t", 4));
    collector.drop_trailing(' ', '\t');
    EXPECT_TRUE(collector.assign_to(target));
    EXPECT_EQ(text_of(target), expected);
    EXPECT_EQ(take_error(), 0u);
    string_release_temporaries(mark_, 0);
}

// Under an address-space limit a large text is refused with error 7 and the process goes
// on: the child's exit code is the error number it saw, then 0 once a small string works.
TEST_F(StringOutsideTextTest, MemoryTheMachineRefusesIsErrorSevenAndTheProcessGoesOn) {
    if (!kMemoryLimitTestsRun) GTEST_SKIP() << "sanitizer runtimes reserve more address space than the limit";
    constexpr uint64_t kHeadroom = 192u << 20;
    constexpr uint64_t kLarge = uint64_t{1} << 30;
    const struct {
        const char* what;
        int (*body)();
    } cases[] = {
        {"new room", [] {
             const bool refused = string_new_for_text(kLarge) == nullptr;
             return refused ? static_cast<int>(error_state.error_number) : 100;
         }},
        {"assigned bytes", [] {
             BasicString* target = string_new(0, false);
             // Room is checked before the bytes are read: the pointer is never used.
             const uint8_t one_byte = 0;
             const bool refused = !string_assign_bytes(target, &one_byte, kLarge);
             return refused && target->length == 0 ? static_cast<int>(error_state.error_number) : 100;
         }},
        {"gathered text", [] {
             StringTextCollector collector;
             static uint8_t chunk[1 << 20];
             for (uint64_t i = 0; i < kLarge / sizeof chunk; ++i) {
                 if (!collector.append(chunk, sizeof chunk)) return static_cast<int>(error_state.error_number);
             }
             return 100;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int status = run_with_memory_limit(kHeadroom, [&] {
            const int error = c.body();
            error_state.error_number = 0;
            // The engine still works after the refusal.
            BasicString* small = string_new_from_bytes("abc", 3);
            const bool works = small != nullptr && text_of(small) == "abc" && error_state.error_number == 0;
            return works ? error : 101;
        });
        EXPECT_EQ(status, 7);
    }
}

}  // namespace
