// Random statement sequences with random arguments — huge, NaN, negative, zero-sized —
// on images of every mode and on the text screen: only errors 5, 6 and 258 may come
// out, and the sanitizer builds check that nothing is written outside an image.
#include <cmath>
#include <limits>
#include <random>

#include "graphics_fixture.h"
#include "strings/strings.h"

namespace {

// Each instance owns a Mersenne Twister seeded by the caller, so a failing seed replays the same
// draws. C++ leaves the order in which function arguments are evaluated unspecified. Which draw
// lands in which parameter can therefore differ between compilers, but it is fixed within one
// build.
class GraphicsFuzz {
public:
    explicit GraphicsFuzz(uint32_t seed) : random_(seed) {}

    // One draw out of ten picks the kind of value: NaN, ±1e30, ±1e9, ±infinity, a whole number in
    // (-70000, 70000), a tiny scaled value, or, four times in ten, an ordinary coordinate.
    float coordinate() {
        switch (random_() % 10) {
        case 0: return std::numeric_limits<float>::quiet_NaN();
        case 1: return (random_() & 1) ? 1e30f : -1e30f;
        case 2: return (random_() & 1) ? 1e9f : -1e9f;
        case 3: return std::numeric_limits<float>::infinity() * ((random_() & 1) ? 1.0f : -1.0f);
        case 4: return static_cast<float>(static_cast<int32_t>(random_()) % 70000);
        // ldexp scales 0..999 by 2^0 down to 2^-139. That goes below the smallest normal float,
        // 2^-126, so subnormal values and zero come out too.
        case 5: return std::ldexp(static_cast<float>(random_() % 1000), -static_cast<int>(random_() % 140));
        // random % 900 - 100 gives -100..799, and half the time that is divided by 3, so fractions
        // such as 1/3 exercise rounding.
        default: return static_cast<float>(static_cast<int32_t>(random_() % 900) - 100) / ((random_() & 1) ? 1.0f : 3.0f);
        }
    }
    // One draw in six is any 32-bit value of either sign, one in six lies in -4..0, and the rest
    // lie in 0..699.
    int32_t integer() {
        switch (random_() % 6) {
        case 0: return static_cast<int32_t>(random_());
        case 1: return -static_cast<int32_t>(random_() % 5);
        default: return static_cast<int32_t>(random_() % 700);
        }
    }
    // Three times in four any 32-bit colour comes out, otherwise 0..299, which gives values both
    // below and above 255.
    uint32_t colour() { return (random_() & 3) ? static_cast<uint32_t>(random_()) : random_() % 300; }
    uint32_t flags() { return static_cast<uint32_t>(random_()); }
    uint32_t pick(uint32_t n) { return static_cast<uint32_t>(random_() % n); }

private:
    std::mt19937 random_;
};

constexpr int32_t kModes[] = {1, 2, 7, 8, 9, 10, 11, 12, 13, 256, 32};

TEST_F(GraphicsTest, RandomStatementSequencesStayInsideTheirImages) {
    string_engine_init();
    BasicString* text = string_new_from_c("Fuzz!");
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        GraphicsFuzz f(seed);
        const int32_t mode = kModes[f.pick(sizeof kModes / sizeof kModes[0])];
        // Widths run 1..90 and heights 1..70. Every fourth seed gets a width of 1..2 and every
        // fifth a height of 1..2, so one- and two-pixel images come up often.
        const int32_t width = 1 + static_cast<int32_t>(f.pick(seed % 4 == 0 ? 2 : 90));
        const int32_t height = 1 + static_cast<int32_t>(f.pick(seed % 5 == 0 ? 2 : 70));
        const int32_t handle = image_new(width, height, mode, 1);
        // These must be image handles, which the code expects at -2 or below; handle 0 below
        // selects the text screen instead.
        ASSERT_LE(handle, -2);
        image_set_destination(handle);
        image_set_source(handle);
        for (int step = 0; step < 400; ++step) {
            // Now and then the text screen is the destination: everything must refuse.
            if (f.pick(40) == 0) image_set_destination(f.pick(2) ? handle : 0);
            switch (f.pick(16)) {
            case 0: graphics_line(f.coordinate(), f.coordinate(), f.coordinate(), f.coordinate(), f.colour(), f.flags(), f.flags()); break;
            case 1: graphics_pset(f.coordinate(), f.coordinate(), f.colour(), f.flags()); break;
            case 2: graphics_preset(f.coordinate(), f.coordinate(), f.colour(), f.flags()); break;
            case 3: (void)graphics_point(f.coordinate(), f.coordinate()); break;
            // % keeps the sign of the dividend, so the index ranges over -5..5 and is often out of
            // range.
            case 4: (void)graphics_point_cursor(f.integer() % 6); break;
            case 5: graphics_view(f.integer(), f.integer(), f.integer(), f.integer(), f.colour(), f.colour(), f.flags()); break;
            case 6: graphics_window(f.coordinate(), f.coordinate(), f.coordinate(), f.coordinate(), f.flags()); break;
            case 7: graphics_box_fill(f.coordinate(), f.coordinate(), f.coordinate(), f.coordinate(), f.colour()); break;
            case 8: image_print_at(f.coordinate(), f.coordinate(), text, handle, f.flags() & 3); break;
            case 9: screen_cls(f.integer() % 4, f.colour(), f.flags() & 3); break;
            case 10: image_set_clear_color(f.colour(), handle, f.flags() & 7); break;
            case 11: image_set_alpha(f.integer() % 300, f.colour(), f.colour(), handle, f.flags() & 7); break;
            case 12: (void)color_red(f.colour(), f.pick(2) ? handle : 0, 1); break;
            case 13: (void)color_rgba(f.integer(), f.integer(), f.integer(), f.integer(), handle, 1); break;
            case 14: image_set_print_mode(f.integer() % 5, handle, 1); break;
            default: (void)image_palette_color(f.integer(), handle, 1); break;
            }
            const uint32_t error = take_error();
            // The assertion stops the test at the first other error and streams the seed that
            // reproduces it.
            ASSERT_TRUE(error == 0 || error == 5 || error == 6 || error == 258) << "seed " << seed << " error " << error;
        }
        // Destination and source go back to the text screen before the image is freed, so no freed
        // handle stays selected.
        image_set_destination(0);
        image_set_source(0);
        image_free(handle, 1);
    }
}

}  // namespace
