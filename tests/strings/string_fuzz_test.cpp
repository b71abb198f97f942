// Random bytes through the string functions and PRINT USING, with fixed seeds so every
// run checks the same cases: results or errors 5, 6 and 13 only, results in bounds, all
// temporaries gone at each statement end.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "string_fuzz_driver.h"

namespace {

std::vector<uint8_t> random_case(std::mt19937& rng) {
    std::uniform_int_distribution<int> length(16, 600);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> data(static_cast<size_t>(length(rng)));
    for (uint8_t& b : data) b = static_cast<uint8_t>(byte(rng));
    return data;
}

TEST(StringFuzz, RandomFunctionArgumentsAndTemplatesEndInResultsOrErrors) {
    std::mt19937 rng(20261212);
    for (int i = 0; i < 4000; ++i) {
        std::vector<uint8_t> data = random_case(rng);
        string_fuzz::run_one(data.data(), data.size());
    }
}

// Degenerate inputs: nothing, zeros, and long runs of one byte ('#' makes wide fields).
TEST(StringFuzz, DegenerateInputs) {
    const std::vector<std::vector<uint8_t>> inputs = {
        {},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        std::vector<uint8_t>(2000, 0xFF),
        std::vector<uint8_t>(2000, 1),
        std::vector<uint8_t>(2000, 0x23),
    };
    for (const auto& data : inputs) string_fuzz::run_one(data.data(), data.size());
}

}  // namespace
