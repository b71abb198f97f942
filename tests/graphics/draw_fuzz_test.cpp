// DRAW with random command strings — huge numbers and scales, turns, paints, sub-strings
// that refer to themselves or to each other — on small images of every mode: each run
// ends in a drawing, error 5 or error 6, in bounded time, and (under the sanitizers)
// without a write outside the image or a stack overflow.
#include <chrono>
#include <cstring>
#include <random>
#include <string>

#include "frame/frame.h"
#include "graphics_fixture.h"
#include "strings/strings.h"

namespace {

// Builds the three bytes that X and "=" read as a reference: the code byte, then the 16-bit offset
// low byte first, so offset 0x0102 with code 3 gives 3, 0x02, 0x01.
std::string reference(uint8_t code, uint16_t offset) {
    return std::string{static_cast<char>(code), static_cast<char>(offset & 0xFF), static_cast<char>(offset >> 8)};
}

// Produces random DRAW text from a seeded mt19937, so a failing seed replays the same strings;
// pick(n) is a modulo draw and needs n above zero.
class DrawFuzz {
public:
    explicit DrawFuzz(uint32_t seed) : random_(seed) {}
    uint32_t pick(uint32_t n) { return static_cast<uint32_t>(random_() % n); }

    // Nine forms of argument: none, negative, a 20-digit number, exponent form, a fraction, an "="
    // reference, a leading space and plus, or a plain 0 to 119, which takes the default for cases
    // 7 and 8 and so comes 2 times in 9.
    std::string number() {
        switch (pick(9)) {
        case 0: return "";
        case 1: return "-" + std::to_string(pick(50));
        case 2: return "99999999999999999999";
        case 3: return "1e5";
        case 4: return std::to_string(pick(4)) + "." + std::to_string(pick(100));
        // Half the time the code is 8, the double code in the DRAW tests, otherwise any byte; the
        // offset is the generator's 32-bit output cut to 16 bits.
        case 5: return "=" + reference(static_cast<uint8_t>(pick(2) ? 8 : pick(256)), static_cast<uint16_t>(random_()));
        case 6: return " +" + std::to_string(pick(300));
        default: return std::to_string(pick(120));
        }
    }

    // One random command, or now and then random bytes.
    std::string command(const std::string* subs, size_t sub_count) {
        // Lowercase u and r are here because the DRAW tests accept lowercase moves.
        static const char* kMoves[] = {"U", "D", "L", "R", "E", "F", "G", "H", "u", "r"};
        // Fourteen choices; 11 to 13 fall to the default, so a plain move comes 4 times in 14.
        switch (pick(14)) {
        case 0: return std::string(pick(2) ? "B" : "N") + kMoves[pick(10)] + number();
        case 1: return "M" + number() + "," + number();
        case 2: return "M+" + number() + ",-" + number();
        case 3: return "TA" + number();
        case 4: return "A" + number();
        case 5: return "C" + number();
        // One time in three S gets a scale far too large for any image.
        case 6: return "S" + (pick(3) ? number() : std::string("999999999"));
        case 7: return "P" + number() + "," + number();
        // X is followed by the raw three bytes of one entry in subs.
        case 8: return "X" + subs[pick(static_cast<uint32_t>(sub_count))];
        // One random byte, which may be a letter, a digit, a separator or zero.
        case 9: return std::string(1, static_cast<char>(random_()));
        case 10: return pick(2) ? ";" : " \t";
        default: return kMoves[pick(10)] + number();
        }
    }

private:
    std::mt19937 random_;
};

// Indexed modes and the 32-bit mode, so every pixel depth is reached.
constexpr int32_t kModes[] = {1, 2, 7, 8, 9, 10, 11, 12, 13, 256, 32};

TEST_F(GraphicsTest, RandomDrawStringsEndInADrawingOrAnError) {
    string_engine_init();
    const auto started = std::chrono::steady_clock::now();
    // Each seed draws its mode and a size from 1x1 up to 120x90 from the same generator as its
    // commands.
    for (uint32_t seed = 1; seed <= 150; ++seed) {
        DrawFuzz f(seed);
        const int32_t mode = kModes[f.pick(sizeof kModes / sizeof kModes[0])];
        ImageRecord* image = make(1 + static_cast<int32_t>(f.pick(120)), 1 + static_cast<int32_t>(f.pick(90)), mode);
        // With a width or height of 1, half of it is 0, giving a view one pixel wide or high.
        if (f.pick(4) == 0) graphics_view(0, 0, image->width / 2, image->height / 2, 0, 0, kViewCorners);
        if (f.pick(4) == 0) graphics_window(-5, -5, 5, 5, kWindowCorners);
        // Sub-strings in the data segment: one refers to itself, two to each other.
        BasicString* self = string_new_conventional(4, false);
        BasicString* ping = string_new_conventional(6, false);
        BasicString* pong = string_new_conventional(6, false);
        // self runs X on itself; ping draws R1 then runs pong, which draws U1 then runs ping, so
        // only a depth limit ends either chain.
        const std::string self_text = "X" + reference(3, self->segment_record_offset);
        const std::string ping_text = "R1X" + reference(3, pong->segment_record_offset);
        const std::string pong_text = "U1X" + reference(3, ping->segment_record_offset);
        std::memcpy(self->text, self_text.data(), 4);
        std::memcpy(ping->text, ping_text.data(), 6);
        std::memcpy(pong->text, pong_text.data(), 6);
        BasicString* plain = string_new_conventional(8, false);
        std::memcpy(plain->text, "R3D3L3U3", 8);
        // plain is listed twice so it is picked 2 times in 6; the code-4 and random-offset entries
        // need not name a string.
        const std::string subs[] = {reference(3, plain->segment_record_offset), reference(3, plain->segment_record_offset),
                                    reference(3, self->segment_record_offset), reference(3, ping->segment_record_offset),
                                    reference(4, 0), reference(3, static_cast<uint16_t>(f.pick(65536)))};
        // The 30 runs share one image, so cursor, angle and scale carry from run to run.
        for (int run = 0; run < 30; ++run) {
            std::string text;
            const uint32_t commands = 1 + f.pick(25);
            for (uint32_t i = 0; i < commands; ++i) text += f.command(subs, sizeof subs / sizeof subs[0]);
            BasicString* s = string_new_literal(text.data(), static_cast<int32_t>(text.size()));
            graphics_draw(s);
            // ASSERT stops this seed at the first other error and prints the seed that replays it.
            const uint32_t error = take_error();
            ASSERT_TRUE(error == 0 || error == 5 || error == 6) << "seed " << seed << " error " << error;
            // Scales and turns carried over from earlier runs are put back now and then.
            if (f.pick(5) == 0) screen_cls(1, 0, 1);
            // Clears any error from CLS so the next run is judged on its DRAW alone.
            take_error();
        }
        string_free(self);
        string_free(ping);
        string_free(pong);
        string_free(plain);
        // Frees the image make set as destination, then sets destination 0 before the next seed
        // makes its own.
        image_free(image_get_destination(), 1);
        image_set_destination(0);
    }
    // 150 seeds of 30 runs, 4500 DRAW calls, must end within two minutes, which also catches
    // runaway recursion.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(120));
}

}  // namespace
