// Randomised file contents, DATA buffers and hand-over files through the readers, with
// fixed seeds so every run checks the same cases.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "files_fuzz_driver.h"

namespace {

// Bytes the readers give meaning to, so random inputs reach deep into their rules.
constexpr uint8_t kTextBytes[] = {'0', '1', '5', '9', '-', '+', '.', 'E', 'd', '&', 'H', 'o', 'F', ',', '"', ' ',
                                  '\t', 13, 10, 26, 'x', 0, 0xFF};

std::vector<uint8_t> random_case(std::mt19937& rng, uint8_t selector_kind) {
    std::uniform_int_distribution<int> length(1, 200);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(kTextBytes)) - 1);
    std::vector<uint8_t> data(static_cast<size_t>(length(rng)));
    // About 200 of every 256 bytes come from kTextBytes. The rest are uniform.
    for (uint8_t& b : data) b = byte(rng) < 200 ? kTextBytes[pick(rng)] : static_cast<uint8_t>(byte(rng));
    // (b/3)*3 + kind keeps the remainder mod 3 equal to kind, so run_one takes the intended path.
    // For example, b=100 with kind 2 gives 101, which selects the hand-over path with seed 33.
    data[0] = static_cast<uint8_t>((byte(rng) / 3) * 3 + selector_kind);
    return data;
}

// A hand-over-shaped input: a header, then record tags with random values.
std::vector<uint8_t> random_hand_over(std::mt19937& rng) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> tag(255, 263);
    // The leading 2 leaves remainder 2 mod 3, so run_one routes the rest to the hand-over path as
    // the file's content.
    std::vector<uint8_t> data = {2};
    auto i32 = [&](int32_t v) {
        for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    };
    i32(0);
    i32(byte(rng) % 4);
    for (int i = 0; i < 3; ++i) data.push_back(static_cast<uint8_t>('a' + byte(rng) % 3));
    // Mostly well-formed records in their order, with small or wild values.
    auto value = [&]() { return byte(rng) < 160 ? byte(rng) % 90 : static_cast<int32_t>(static_cast<uint32_t>(byte(rng)) * 0x01010101u); };
    const int32_t tags[] = {256, 257, 259, 261, 262};
    for (int32_t t : tags) {
        // Each record is left out half the time. About 16 in 256 of those kept carry a random tag
        // from 255 to 263 in place of their own.
        if (byte(rng) < 128) continue;
        i32(byte(rng) < 240 ? t : tag(rng));
        const int count = t == 256 ? 1 : t == 257 ? 3 : t == 259 ? 1 : t == 261 ? 2 : 257;
        for (int v = 0; v < count; ++v) i32(t == 256 ? (byte(rng) < 200 ? 0 : byte(rng) % 14) : t == 259 ? 16 : value());
        // After a 256 record, a 258 record with two values follows, usually 80 and 25.
        if (t == 256 && byte(rng) < 100) {
            i32(258);
            i32(byte(rng) < 128 ? 80 : value());
            i32(byte(rng) < 128 ? 25 : value());
        }
    }
    i32(0);
    i32(0);
    // Two zero words end the records, then up to 39 random bytes may follow.
    const int tail = byte(rng) < 128 ? 0 : byte(rng) % 40;
    for (int t = 0; t < tail; ++t) data.push_back(static_cast<uint8_t>(byte(rng)));
    return data;
}

}  // namespace

TEST(FilesFuzz, RandomTextFilesEndInValuesOrErrors) {
    std::mt19937 rng(20261212);
    const int64_t before = files_fuzz::statements_run;
    for (int i = 0; i < 1500; ++i) {
        const std::vector<uint8_t> data = random_case(rng, 0);
        files_fuzz::run_one(data.data(), data.size());
    }
    // The lower bound shows that the runs reach many statements rather than stopping at once.
    EXPECT_GT(files_fuzz::statements_run - before, 8000);
}

TEST(FilesFuzz, RandomDataBuffersEndInValuesOrErrors) {
    std::mt19937 rng(1212);
    const int64_t before = files_fuzz::statements_run;
    for (int i = 0; i < 2000; ++i) {
        const std::vector<uint8_t> data = random_case(rng, 1);
        files_fuzz::run_one(data.data(), data.size());
    }
    EXPECT_GT(files_fuzz::statements_run - before, 5000);
}

TEST(FilesFuzz, RandomHandOverFilesAreRefusedOrTaken) {
    std::mt19937 rng(121226);
    const int64_t taken_before = files_fuzz::hand_overs_taken;
    for (int i = 0; i < 600; ++i) {
        const std::vector<uint8_t> data = i % 2 ? random_hand_over(rng) : random_case(rng, 2);
        files_fuzz::run_one(data.data(), data.size());
    }
    // More than 20 taken hand-overs show that the generator reaches the accepting path, not only
    // refusals.
    EXPECT_GT(files_fuzz::hand_overs_taken - taken_before, 20);
}
