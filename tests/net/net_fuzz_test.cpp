// Received byte streams through INPUT #, GET and EOF with fixed seeds, so every run checks
// the same cases: random frames, reserved header bits, length fields up to 4 GB whose data
// never comes, and streams cut at every byte.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "net_fuzz_driver.h"

namespace {

// A stream of mostly well-formed frames with now and then a broken one.
std::vector<uint8_t> framed_case(std::mt19937& rng) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> out = {static_cast<uint8_t>(byte(rng) % 4), static_cast<uint8_t>(byte(rng))};
    const int frames = 1 + byte(rng) % 12;
    for (int f = 0; f < frames; ++f) {
        const int kind = byte(rng) % 16;
        uint8_t header = static_cast<uint8_t>(byte(rng) % 2 ? 0x80 : 0);
        if (kind == 0) header |= static_cast<uint8_t>(8 << (byte(rng) % 4));   // a reserved bit
        size_t length = static_cast<size_t>(byte(rng) % 8);
        if (kind == 1) length = 5 + static_cast<size_t>(byte(rng)) % 251;
        if (kind == 2) length = 256 + static_cast<size_t>(byte(rng) * 7);
        const uint8_t code = length <= 4 ? static_cast<uint8_t>(length) : length <= 255 ? 5 : 6;
        out.push_back(static_cast<uint8_t>(header | code));
        if (code == 5) out.push_back(static_cast<uint8_t>(length));
        if (code == 6) {
            out.push_back(static_cast<uint8_t>(length));
            out.push_back(static_cast<uint8_t>(length >> 8));
        }
        if (kind == 3) {
            // A 4-byte length near 4 GB that never arrives.
            out.back() = static_cast<uint8_t>(header | 7);
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(0xF0 | byte(rng)));
            length = static_cast<size_t>(byte(rng) % 40);
        }
        for (size_t i = 0; i < length; ++i) out.push_back(static_cast<uint8_t>(byte(rng)));
    }
    return out;
}

TEST(NetFuzz, RandomFramedStreamsInRandomPieces) {
    std::mt19937 rng(20261212);
    for (int i = 0; i < 3000; ++i) {
        const std::vector<uint8_t> data = framed_case(rng);
        net_fuzz::run_one(data.data(), data.size());
    }
}

TEST(NetFuzz, RandomBytes) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 2000; ++i) {
        std::vector<uint8_t> data(static_cast<size_t>(2 + byte(rng) * 3));
        for (uint8_t& b : data) b = static_cast<uint8_t>(byte(rng));
        net_fuzz::run_one(data.data(), data.size());
    }
}

// Hand-made streams, each cut at every byte and also fed whole.
TEST(NetFuzz, EdgeStreamsCutAtEveryByte) {
    const std::vector<std::vector<uint8_t>> streams = {
        {0x07, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b'},                   // 4 GB announced, 2 bytes come
        {0x87, 0xFE, 0xFF, 0xFF, 0xFF, 0x01, 'x'},                   // continued, never whole
        {0x06, 0xFF, 0xFF},                                          // 65535 announced, nothing comes
        {0x82, 'A', 'B', 0x02, 'C', 'D', 0x00, 0x03, 'e', 'n', 'd'},
        {0x08, 0x01, 'x'},                                           // reserved bit 3
        {0x40},                                                      // reserved bit 6
        {0x00, 0x00, 0x00, 0x80, 0x80, 0x00},
        {0x05, 0x00, 0x06, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00},  // zero lengths in long fields
        {0x05},
        {0x85, 0x03, 'a', 'b', 'c', 0x78},                           // whole frame, then a bad header
        {0x03, '4', '2', ' ', 0x04, '&', 'H', 'F', 'F', 0x05, 0x05, '1', 'E', '9', '9', '9'},
    };
    for (const std::vector<uint8_t>& s : streams) {
        for (const uint8_t split : {0, 1, 2, 3}) {
            std::vector<uint8_t> data = {split, 0x11};
            data.insert(data.end(), s.begin(), s.end());
            net_fuzz::run_one(data.data(), data.size());
        }
    }
}

}  // namespace
