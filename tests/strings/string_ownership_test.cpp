// Random statements of nested LEFT$/RIGHT$/MID$/INSTR/UCASE$/LCASE$/LTRIM$/RTRIM$ over
// variables, literals and temporaries, checked against std::string: every result, no
// variable changed behind the program's back, and after each statement-end release the
// temporary count back at the mark with no descriptor or string left alive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "string_test_support.h"

namespace {

// Pairs an engine string with the std::string the model expects it to hold, so every check
// compares the two byte for byte.
struct Operand {
    BasicString* s;
    std::string value;
};

// The count is clamped to 0..size before substr, so INT32_MIN gives "" and 9 on a 5-byte string
// gives all five bytes.
std::string model_left(const std::string& s, int64_t n) { return s.substr(0, static_cast<size_t>(std::clamp<int64_t>(n, 0, static_cast<int64_t>(s.size())))); }
// Takes the last k bytes after the same clamp: "abcde" with n = 2 gives k = 2 and substr(3), which
// is "de".
std::string model_right(const std::string& s, int64_t n) {
    const auto k = static_cast<size_t>(std::clamp<int64_t>(n, 0, static_cast<int64_t>(s.size())));
    return s.substr(s.size() - k);
}
// The bytes at 1-based positions from `start` to `start + length - 1` that exist.
std::string model_mid(const std::string& s, int64_t start, int64_t length, bool given) {
    // The start is raised to 1, and without a length the slice runs to the end. The sum is done in
    // 64 bits so INT32_MAX plus INT32_MAX cannot overflow. Example: "abcdef", start -2, length 5,
    // given: first 1, last min(2, 6) = 2, giving "ab".
    const int64_t first = std::max<int64_t>(start, 1);
    const int64_t last = given ? std::min<int64_t>(start + length - 1, static_cast<int64_t>(s.size())) : static_cast<int64_t>(s.size());
    if (last < first) return "";
    return s.substr(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1));
}
// The expected INSTR rules: no start means 1, and an empty searched string gives 0. A start below
// 1 gives 0 for an empty pattern and is otherwise taken as 1. A start past the end gives 0, and an
// empty pattern is found at the start. Example: "abc", start 2, "" gives 2; start 4 gives 0.
int32_t model_instr(int64_t start, const std::string& s, const std::string& t, bool given) {
    if (!given) start = 1;
    if (s.empty()) return 0;
    if (start < 1) {
        if (t.empty()) return 0;
        start = 1;
    }
    if (start > static_cast<int64_t>(s.size())) return 0;
    if (t.empty()) return static_cast<int32_t>(start);
    const size_t found = s.find(t, static_cast<size_t>(start - 1));
    return found == std::string::npos ? 0 : static_cast<int32_t>(found + 1);
}
// Only ASCII letters change; bytes such as 0 and 0xFF from random_text stay as they are.
std::string model_case(std::string s, bool upper) {
    for (char& c : s) {
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return s;
}
// Only spaces are trimmed, so a leading NUL byte stops the trim.
std::string model_ltrim(const std::string& s) {
    const size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? "" : s.substr(first);
}
std::string model_rtrim(const std::string& s) {
    const size_t last = s.find_last_not_of(' ');
    return last == std::string::npos ? "" : s.substr(0, last + 1);
}

// Keeps engine variables and literals beside their expected values, builds random nested
// expressions over them, and checks results, variables and leftover storage after every statement.
class OwnershipModel {
public:
    explicit OwnershipModel(uint32_t seed) : random_(seed) {
        // Eight variables come from string_new and three from string_new_conventional, so both
        // storage kinds serve as targets.
        for (int i = 0; i < 8; ++i) variables_.push_back({string_new(0, false), ""});
        for (int i = 0; i < 3; ++i) variables_.push_back({string_new_conventional(0, false), ""});
        for (Operand& v : variables_) {
            v.value = random_text();
            string_assign(v.s, literal_bytes(v.value));
        }
        for (int i = 0; i < 12; ++i) literals_.push_back(random_text());
        pristine_literals_ = literals_;
        // The mark and both live counts are taken after every variable holds its first value, so
        // each statement must end back at exactly this state.
        mark_ = string_temporary_mark();
        baseline_descriptors_ = live_descriptors();
        baseline_main_strings_ = live_main_strings();
    }

    void statement() {
        // Either an assignment of a string expression to a variable, or an INSTR of two.
        if (pick(0, 3) == 0) {
            Operand a = expression(3);
            Operand b = expression(2);
            const bool given = pick(0, 1) == 1;
            const int32_t start = random_count();
            // -1 and 0 are passed as the given flag for the start argument.
            EXPECT_EQ(string_instr(start, a.s, b.s, given ? -1 : 0), model_instr(start, a.value, b.value, given))
                << "INSTR(" << start << ", \"" << a.value << "\", \"" << b.value << "\")";
            // Number results free nothing: both operands are still intact.
            EXPECT_EQ(text_of(a.s), a.value);
            EXPECT_EQ(text_of(b.s), b.value);
        } else {
            Operand result = expression(4);
            EXPECT_EQ(text_of(result.s), result.value);
            if (pick(0, 1) == 0) {
                Operand& target = variables_[static_cast<size_t>(pick(0, static_cast<int>(variables_.size()) - 1))];
                // A variable leaf returns the variable's own pointer, so the result can be the
                // target itself; assigning it to itself is skipped.
                if (target.s != result.s) string_assign(target.s, result.s);
                target.value = result.value;
            }
        }
        check_variables();
        // The release must bring the temporary count, the descriptor count and the main-space
        // string count back to their baselines.
        string_release_temporaries(mark_, 0);
        ASSERT_EQ(string_temporary_mark(), mark_);
        ASSERT_EQ(live_descriptors(), baseline_descriptors_) << "a descriptor outlived its statement";
        ASSERT_EQ(live_main_strings(), baseline_main_strings_) << "a string outlived its statement";
        // Checked again after the release: freeing temporaries must not alter any variable.
        check_variables();
        ASSERT_EQ(error_state.error_number, 0u);
    }

private:
    // Both bounds are inclusive.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    // Letters of both cases, spaces at the ends, and now and then bytes 0 and 255.
    std::string random_text() {
        // The last index picked is sizeof - 2, which leaves out the terminating NUL; NUL bytes
        // come only from the one-in-ten branch.
        static const char kAlphabet[] = "aAbBzZ  0\xFF";
        std::string s(static_cast<size_t>(pick(0, 14)), ' ');
        for (char& c : s) c = pick(0, 9) == 0 ? '\0' : kAlphabet[pick(0, static_cast<int>(sizeof kAlphabet) - 2)];
        return s;
    }

    // Counts and positions: mostly small, sometimes far out of range.
    int32_t random_count() {
        // One in ten each gives INT32_MIN, INT32_MAX or -5..0; the other seven in ten give 0..16.
        switch (pick(0, 9)) {
        case 0: return INT32_MIN;
        case 1: return INT32_MAX;
        case 2: return pick(-5, 0);
        default: return pick(0, 16);
        }
    }

    // Picks a variable (its own pointer, not a copy), a literal, a temporary of either kind, or
    // the concatenation of two further leaves; that last case recurses with chance 1/5 each time.
    Operand leaf() {
        switch (pick(0, 4)) {
        case 0: {
            const Operand& v = variables_[static_cast<size_t>(pick(0, static_cast<int>(variables_.size()) - 1))];
            return {v.s, v.value};
        }
        case 1: {
            const std::string& text = literals_[static_cast<size_t>(pick(0, static_cast<int>(literals_.size()) - 1))];
            return {literal_bytes(text), text};
        }
        case 2: {
            std::string text = random_text();
            BasicString* t = string_new(static_cast<int32_t>(text.size()), true);
            std::copy(text.begin(), text.end(), t->text);
            return {t, text};
        }
        case 3: {
            std::string text = random_text();
            BasicString* t = string_new_conventional(static_cast<int32_t>(text.size()), true);
            std::copy(text.begin(), text.end(), t->text);
            return {t, text};
        }
        default: {
            Operand a = leaf();
            Operand b = leaf();
            BasicString* joined = string_concat(a.s, b.s);
            return {joined, a.value + b.value};
        }
        }
    }

    Operand expression(int depth) {
        // A depth of 0, or one in four at random, stops at a leaf, so expression(4) nests at most
        // four functions around a leaf.
        if (depth == 0 || pick(0, 3) == 0) return leaf();
        Operand a = expression(depth - 1);
        const int32_t n = random_count();
        const int32_t m = random_count();
        Operand r;
        switch (pick(0, 6)) {
        case 0: r = {string_left(a.s, n), model_left(a.value, n)}; break;
        case 1: r = {string_right(a.s, n), model_right(a.value, n)}; break;
        case 2: {
            const bool given = pick(0, 1) == 1;
            r = {string_mid(a.s, n, m, given ? 1 : 0), model_mid(a.value, n, m, given)};
            break;
        }
        case 3: r = {string_upper(a.s), model_case(a.value, true)}; break;
        case 4: r = {string_lower(a.s), model_case(a.value, false)}; break;
        case 5: r = {string_ltrim(a.s), model_ltrim(a.value)}; break;
        default: r = {string_rtrim(a.s), model_rtrim(a.value)}; break;
        }
        // Each intermediate result is checked too, so a wrong inner result is caught where it
        // arises.
        EXPECT_EQ(text_of(r.s), r.value);
        // A permanent argument is never changed by the function.
        check_variables();
        return r;
    }

    void check_variables() {
        for (const Operand& v : variables_) ASSERT_EQ(text_of(v.s), v.value) << "a variable changed";
        // The program's literals are constants: no function may write through them.
        ASSERT_EQ(literals_, pristine_literals_) << "a literal was written";
    }

    // Descriptors handed out minus those freed: every full block plus the used part of the last.
    // Example: 3 blocks, next_in_block 10, 4 free gives 2 blocks' worth plus 6.
    static int64_t live_descriptors() {
        const DescriptorPool& pool = string_engine.pool;
        return static_cast<int64_t>(pool.block_count - 1) * kDescriptorBlockSize + pool.next_in_block - pool.free_count;
    }
    // Slots holding kDeadSlot are counted as free.
    static int32_t live_main_strings() {
        const StorageList& list = string_engine.main.list;
        return static_cast<int32_t>(std::count_if(list.slots, list.slots + list.count, [](BasicString* s) { return s != kDeadSlot; }));
    }

    std::mt19937 random_;
    std::vector<Operand> variables_;
    std::vector<std::string> literals_;
    std::vector<std::string> pristine_literals_;
    int32_t mark_ = 0;
    int64_t baseline_descriptors_ = 0;
    int32_t baseline_main_strings_ = 0;
};

class StringOwnershipTest : public StringEngineTest {};

// The engine is set up afresh for each seed, and the first failure is reported with its seed and
// statement index, then the test stops.
TEST_F(StringOwnershipTest, RandomNestedFunctionsMatchTheModelAndLeaveNothingBehind) {
    error_state.error_number = 0;
    for (uint32_t seed : {1u, 20261212u, 777u}) {
        string_engine_init();
        OwnershipModel model(seed);
        for (int i = 0; i < 4000; ++i) {
            model.statement();
            if (HasFatalFailure() || HasFailure()) {
                ADD_FAILURE() << "seed " << seed << " statement " << i;
                return;
            }
        }
    }
}

}  // namespace
