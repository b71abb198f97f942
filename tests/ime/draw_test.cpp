// Drawing of the composition: the parts before, in and after the selected clause with
// the caret bar, checked in pixels, and the overlay that stays in its corner.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_ttf.h>

#include <string>
#include <vector>

#include "frame/frame.h"
#include "ime/ime.h"

namespace {

constexpr const char* kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kMarker = 0x123456;

const uint16_t* u16(const std::u16string& s) { return reinterpret_cast<const uint16_t*>(s.c_str()); }

class ImeDraw : public ::testing::Test {
  protected:
    static inline TTF_Font* font = nullptr;

    static void SetUpTestSuite() {
        ASSERT_EQ(SDL_Init(0), 0);
        ASSERT_EQ(TTF_Init(), 0);
        font = TTF_OpenFont(kFace, 24);
        ASSERT_NE(font, nullptr) << TTF_GetError();
    }
    static void TearDownTestSuite() {
        TTF_CloseFont(font);
        font = nullptr;
    }

    void SetUp() override {
        InputMethod_Quit();
        ASSERT_EQ(InputMethod_Init(), 0);
        surface = SDL_CreateRGBSurface(SDL_SWSURFACE, 2048, 32, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        ASSERT_NE(surface, nullptr);
        SDL_FillRect(surface, nullptr, 0xFFFFFFFF);
        composition_width = 0;
    }
    void TearDown() override {
        SDL_FreeSurface(surface);
        InputMethod_Quit();
        CompositionState.store(0);
    }

    static int32_t width_of(const std::string& utf8) {
        int w = 0;
        int h = 0;
        TTF_SizeUTF8(font, utf8.c_str(), &w, &h);
        return w;
    }
    uint32_t pixel(SDL_Surface* s, int32_t x, int32_t y) const {
        return static_cast<const uint32_t*>(s->pixels)[static_cast<size_t>(y) * s->pitch / 4 + x] & 0xFFFFFF;
    }
    // Share of dark pixels in columns [x0, x1) over the whole height.
    double dark_share(int32_t x0, int32_t x1) const {
        int dark = 0;
        int all = 0;
        for (int32_t y = 0; y < 32; ++y) {
            for (int32_t x = x0; x < x1; ++x, ++all) dark += (pixel(surface, x, y) & 0xFF) < 0x80 ? 1 : 0;
        }
        return all == 0 ? 0 : static_cast<double>(dark) / all;
    }

    SDL_Surface* surface = nullptr;
};

TEST_F(ImeDraw, TenCharactersClauseThreeToSixCursorFive) {
    ASSERT_EQ(InputMethod_PostEvent(INPUT_METHOD_MESSAGE_CHANGE, u16(u"abcdefghij"), 5, 3, 3), 0);
    ime_draw_composition(surface, font, 0);

    // Left to right: "abc" black on white, "de" white on black, the caret bar, "f" white
    // on black, "ghij" black on white.
    const int32_t before = width_of("abc");
    const int32_t clause_left = width_of("de");
    const int32_t bar = width_of("|");
    const int32_t clause_right = width_of("f");
    const int32_t after = width_of("ghij");
    const int32_t x1 = before;
    const int32_t x2 = x1 + clause_left;
    const int32_t x3 = x2 + bar;
    const int32_t x4 = x3 + clause_right;
    const int32_t x5 = x4 + after;
    EXPECT_EQ(composition_width, x5);

    struct Region { const char* what; int32_t from, to; bool inverted; };
    const Region regions[] = {{"before", 0, x1, false}, {"clause before the caret", x1, x2, true},
                              {"caret", x2, x3, false},  {"clause after the caret", x3, x4, true},
                              {"after", x4, x5, false}};
    for (const Region& r : regions) {
        const double share = dark_share(r.from, r.to);
        if (r.inverted) {
            EXPECT_GT(share, 0.6) << r.what;  // a black field with white letters
        } else {
            EXPECT_LT(share, 0.4) << r.what;  // black letters on white
        }
        // The top row is background: black only inside the clause.
        EXPECT_EQ(pixel(surface, (r.from + r.to) / 2, 0), r.inverted ? 0u : kWhite) << r.what;
    }
    // The caret is a dark vertical bar across the middle rows.
    int bar_rows = 0;
    for (int32_t y = 4; y < 28; ++y) {
        bool dark = false;
        for (int32_t x = x2; x < x3; ++x) dark = dark || (pixel(surface, x, y) & 0xFF) < 0x80;
        bar_rows += dark ? 1 : 0;
    }
    EXPECT_GE(bar_rows, 16);
    // Nothing right of the composition.
    EXPECT_EQ(dark_share(x5, x5 + 200), 0.0);
}

TEST_F(ImeDraw, TheThreeLayoutsOfAComposition) {
    const int32_t bar = width_of("|");
    const int32_t w = width_of("w");
    const int32_t wx = width_of("wx");
    const int32_t all = width_of("wxyz") + bar;
    struct Probe { int32_t x; bool inverted; };
    struct Case {
        int32_t cursor, start, length;
        std::vector<Probe> probes;  // top-row background at these columns
    };
    const Case cases[] = {
        {2, 0, 0, {{1, false}, {all - 2, false}}},                        // no clause
        {1, 0, 4, {{1, true}, {w + bar + 1, true}, {all - 2, true}}},    // clause covers the text
        {0, 0, 2, {{1, false}, {bar + 1, true}, {all - 2, false}}},      // caret, then the clause
        {4, 2, 2, {{1, false}, {wx + 1, true}, {all - bar + 1, false}}}, // clause last, caret after
    };
    for (const Case& c : cases) {
        InputMethod_Reset();
        SDL_FillRect(surface, nullptr, 0xFFFFFFFF);
        ASSERT_EQ(InputMethod_PostEvent(INPUT_METHOD_MESSAGE_CHANGE, u16(u"wxyz"), c.cursor, c.start, c.length), 0);
        ime_draw_composition(surface, font, 0);
        EXPECT_EQ(composition_width, all) << c.start << "+" << c.length;
        for (const Probe& p : c.probes) {
            EXPECT_EQ(pixel(surface, p.x, 0), p.inverted ? 0u : kWhite) << c.start << "+" << c.length << " x " << p.x;
        }
    }
}

TEST_F(ImeDraw, HugeAndMalformedCompositionsStayInTheirCorner) {
    std::u16string huge(10000, u'\u65E5');
    huge[3] = 0xDC00;   // lone low surrogate
    huge[77] = 0xD800;  // lone high surrogate
    ASSERT_EQ(InputMethod_PostEvent(INPUT_METHOD_MESSAGE_CHANGE, u16(huge), 9000, 10, 5000), 0);
    ime_draw_composition(surface, font, 0);
    EXPECT_GT(composition_width, 0);

    // Overlaid on a window of another colour, only the top 32 rows change.
    SDL_Surface* screen = SDL_CreateRGBSurface(SDL_SWSURFACE, 640, 400, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    ASSERT_NE(screen, nullptr);
    SDL_FillRect(screen, nullptr, kMarker);
    SDL_Surface* saved = composition_surface;
    composition_surface = surface;
    ime_blit_composition(screen);
    composition_surface = saved;
    int changed_above = 0;
    int changed_below = 0;
    for (int32_t y = 0; y < 400; ++y) {
        for (int32_t x = 0; x < 640; ++x) {
            const bool changed = pixel(screen, x, y) != kMarker;
            (y < 32 ? changed_above : changed_below) += changed ? 1 : 0;
        }
    }
    EXPECT_GT(changed_above, 0);
    EXPECT_EQ(changed_below, 0);
    SDL_FreeSurface(screen);
}

TEST_F(ImeDraw, OverlayIsRightAlignedAndShowsOnlyWhileComposing) {
    ASSERT_EQ(InputMethod_PostEvent(INPUT_METHOD_MESSAGE_CHANGE, u16(u"ab"), 2, 0, 0), 0);
    ime_draw_composition(surface, font, 0);
    const int32_t w = composition_width;
    SDL_Surface* screen = SDL_CreateRGBSurface(SDL_SWSURFACE, 640, 400, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_FillRect(screen, nullptr, kMarker);
    SDL_Surface* saved = composition_surface;
    composition_surface = surface;
    CompositionState.store(0);
    EXPECT_FALSE(ime_composition_showing());
    CompositionState.store(1);
    EXPECT_TRUE(ime_composition_showing());
    ime_blit_composition(screen);
    composition_surface = saved;
    EXPECT_EQ(pixel(screen, 640 - w - 1, 0), kMarker);
    EXPECT_EQ(pixel(screen, 640 - w, 0), kWhite);
    EXPECT_EQ(pixel(screen, 639, 31), kWhite);
    EXPECT_EQ(pixel(screen, 639, 32), kMarker);
    SDL_FreeSurface(screen);
}

}  // namespace
