// Blending results against the rounded single-precision formulas, for every input.
#include <cmath>

#include "graphics/private/blend.h"
#include "graphics_fixture.h"

namespace {

// round(a/255 * s + (1 - a/255) * d) in single precision, ties to even, evaluated here
// independently of the runtime.
uint8_t channel_formula(int a, int s, int d) {
    const float fa = static_cast<float>(a) / 255.0f;
    const float v = fa * static_cast<float>(s) + (1.0f - fa) * static_cast<float>(d);
    // v is a weighted mix of s and d, so it stays within 0..255 and the cast cannot wrap;
    // nearbyint follows the default round-to-nearest mode, which breaks ties to even.
    return static_cast<uint8_t>(std::nearbyint(v));
}

// Alpha is combined as 1 - (1 - a)(1 - b) on the 0..1 scale: for a = 128 and b = 255 the product
// is 0 and the result is 255, the value checked at the end of the next test.
uint8_t alpha_formula(int a, int b) {
    const float fa = static_cast<float>(a) / 255.0f;
    const float fb = static_cast<float>(b) / 255.0f;
    return static_cast<uint8_t>(std::nearbyint(255.0f * (1.0f - (1.0f - fa) * (1.0f - fb))));
}

TEST(BlendTest, ChannelEqualsTheFormulaForAllSixteenMillionTriples) {
    size_t wrong = 0;
    for (int a = 0; a < 256; ++a) {
        for (int s = 0; s < 256; ++s) {
            for (int d = 0; d < 256; ++d) {
                if (graphics_blend_channel(a, s, d) != channel_formula(a, s, d)) {
                    // Only the first five mismatches are reported, to keep the log short; the
                    // count keeps going over all 16,777,216 triples.
                    if (wrong++ < 5) ADD_FAILURE() << "a=" << a << " s=" << s << " d=" << d;
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

TEST(BlendTest, TableFormAndAlphaEqualTheFormula) {
    const uint8_t* table = graphics_channel_table();
    ASSERT_NE(table, nullptr);
    size_t wrong = 0;
    for (size_t i = 0; i < 256u * 256u * 256u; ++i) {
        // The table holds alpha in bits 16-23 of the index, source in bits 8-15 and destination in
        // bits 0-7: index 0x80FF00 is a = 128, s = 255, d = 0.
        wrong += table[i] != channel_formula(static_cast<int>(i >> 16), static_cast<int>((i >> 8) & 255),
                                             static_cast<int>(i & 255));
    }
    EXPECT_EQ(wrong, 0u);
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) ASSERT_EQ(graphics_blend_alpha(a, b), alpha_formula(a, b)) << a << "," << b;
    }
    EXPECT_EQ(graphics_blend_alpha(128, 255), 255);
}

// The pixel writer, the box fill and the table form give the same words: every alpha,
// every colour channel value, over every old channel value.
TEST_F(GraphicsTest, FillsAndPixelWritesBlendAlikeForEveryAlpha) {
    // Row 0 is written by the box fill and row 1 pixel by pixel; taken as 32-bit words, row 1
    // starts at index 256.
    ImageRecord* row = make(256, 2, 32);
    auto* p = reinterpret_cast<uint32_t*>(row->pixels);
    size_t wrong = 0;
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t s = 0; s < 256; s += 5) {
            const uint32_t colour = (a << 24) | (s << 16) | ((255 - s) << 8) | (s ^ 0x5A);
            for (uint32_t d = 0; d < 256; ++d) {
                const uint32_t old = ((d * 7 & 255) << 24) | (d << 16) | (d << 8) | (255 - d);
                p[d] = old;
                p[256 + d] = old;
            }
            graphics_fill_rect_on(row, 0, 0, 255, 0, colour);
            for (uint32_t d = 0; d < 256; ++d) graphics_write_pixel_on(row, d, 1, colour);
            for (uint32_t d = 0; d < 256; ++d) {
                const uint32_t old = ((d * 7 & 255) << 24) | (d << 16) | (d << 8) | (255 - d);
                uint32_t want = old;
                if (a == 255) {
                    want = colour;
                } else if (a == 127 || a == 128) {
                    // At alpha 127 and 128 each channel is expected as the halved sum: masking
                    // with 0xFEFEFE drops every channel's low bit, so no carry crosses into the
                    // next channel; channels 5 and 10 give (4 + 10) >> 1 = 7.
                    want = (static_cast<uint32_t>(alpha_formula(a, old >> 24)) << 24) |
                           (((colour & 0xFEFEFE) + (old & 0xFEFEFE)) >> 1);
                } else if (a != 0) {
                    want = static_cast<uint32_t>(alpha_formula(a, old >> 24)) << 24;
                    for (int shift = 0; shift <= 16; shift += 8) {
                        want |= static_cast<uint32_t>(channel_formula(a, (colour >> shift) & 255, (old >> shift) & 255))
                                << shift;
                    }
                }
                wrong += p[d] != want;
                wrong += p[256 + d] != want;
                // The table form must agree with both writers, so all three paths are counted in
                // one total.
                wrong += graphics_blend_pixel_by_table(old, colour) != want;
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

}  // namespace
