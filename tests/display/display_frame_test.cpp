// display_frame end to end on SDL's dummy video driver: window size, cells in the
// surface, the lock handshake, manual display, hiding and full-screen requests.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "display/display.h"
#include "display/fonts.h"
#include "display/private/decode.h"
#include "errors/errors.h"
#include "screen/screen.h"

namespace {

// Runs display_frame on SDL's video surface with the screen module's globals reset for each test,
// and reads the surface back as pixels or decoded cells.
class DisplayFrameTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // SDL is started once per suite, before display_read_mode_list, and shut down in
        // TearDownTestSuite.
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        display_read_mode_list();
    }
    static void TearDownTestSuite() { SDL_Quit(); }
    void SetUp() override {
        // AutoDisplay, DisplayLock and the error number are globals that outlive each test, so
        // every test starts from automatic display with no lock.
        error_state.error_number = 0;
        font_tables_init();
        screen_startup();
        AutoDisplay.store(1);
        DisplayLock.store(0);
    }
    ImageRecord* page() { return current_images.display.load(); }
    void put(int column, int row, uint8_t code, uint8_t attribute) {
        ImageRecord* p = page();
        // A cell is one 16-bit word with the code in the low byte and the attribute in the high
        // byte. For example, 'H' with 0x1F gives 0x1F48.
        screen_cell_store(p->pixels + (row * p->width + column) * 2, static_cast<uint16_t>(code | (attribute << 8)));
    }
    // The window's pixels as 0x00RRGGBB words.
    std::vector<uint32_t> window_pixels() {
        SDL_Surface* s = SDL_GetVideoSurface();
        std::vector<uint32_t> out;
        if (s == nullptr) return out;
        SDL_LockSurface(s);
        for (int y = 0; y < s->h; ++y) {
            for (int x = 0; x < s->w; ++x) {
                Uint32 v = 0;
                // Each pixel copies the surface's bytes per pixel into a word, and SDL_GetRGB
                // converts it to 8-bit channels whatever the surface format.
                std::memcpy(&v, static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel,
                            s->format->BytesPerPixel);
                Uint8 r, g, b;
                SDL_GetRGB(v, s->format, &r, &g, &b);
                out.push_back((uint32_t{r} << 16) | (uint32_t{g} << 8) | b);
            }
        }
        SDL_UnlockSurface(s);
        return out;
    }
    std::vector<DecodedCell> window_cells() {
        SDL_Surface* s = SDL_GetVideoSurface();
        const auto pixels = window_pixels();
        // Decoding assumes 80 by 25 cells of 16 rows and the 16 VGA colours, so it fits only the
        // default text mode.
        return display_decode_cells(pixels.data(), s->w, s->h, 80, 25, 16, PaletteVga.data(), 16);
    }
};

TEST_F(DisplayFrameTest, DefaultScreenOpens640By400AndShowsItsCells) {
    put(0, 0, 'H', 0x1F);
    put(1, 0, 'i', 0x1F);
    put(79, 24, 3, 0x0C);
    display_frame();
    SDL_Surface* s = SDL_GetVideoSurface();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, 640);
    EXPECT_EQ(s->h, 400);
    const auto cells = window_cells();
    EXPECT_EQ(cells[0].code, 'H');
    EXPECT_EQ(cells[0].fg, 15);
    EXPECT_EQ(cells[0].bg, 1);
    EXPECT_EQ(cells[1].code, 'i');
    EXPECT_EQ(cells[24 * 80 + 79].code, 3);
    EXPECT_EQ(cells[24 * 80 + 79].fg, 12);
    // A blank cell has no foreground pixels, so the decoder reports kDecodeBlank for its
    // foreground.
    EXPECT_EQ(cells[2].fg, kDecodeBlank);
    EXPECT_EQ(cells[2].bg, 0);
}

TEST_F(DisplayFrameTest, ManualSwitchAndDirectFrames) {
    AutoDisplay.store(-1);
    display_frame();
    // A frame drawn while AutoDisplay is −1 switches it to 0 (manual).
    EXPECT_EQ(AutoDisplay.load(), 0);
    put(5, 5, 'M', 0x0A);
    display_manual();  // already manual: draws now
    EXPECT_EQ(window_cells()[5 * 80 + 5].code, 'M');
    display_auto();
    EXPECT_EQ(AutoDisplay.load(), 1);
}

TEST_F(DisplayFrameTest, PendingLockIsGrantedAndNothingIsDrawn) {
    display_frame();
    DisplayLock.store(1);
    put(0, 0, 'Z', 0x07);
    display_frame();
    // A pending lock (1) is answered with 2, and that frame draws nothing, so 'Z' does not appear
    // until the lock returns to 0.
    EXPECT_EQ(DisplayLock.load(), 2u);
    EXPECT_NE(window_cells()[0].code, 'Z');
    DisplayLock.store(0);
    display_frame();
    EXPECT_EQ(window_cells()[0].code, 'Z');
}

TEST_F(DisplayFrameTest, ProgramThreadTakesTheLockWhileFramesRun) {
    display_frame();
    std::atomic<int> phase{0};  // 1 lock held, 2 released
    std::thread program([&] {
        screen_display_lock_take();
        phase.store(1);
        put(3, 3, 'L', 0x07);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        screen_display_lock_release();
        phase.store(2);
    });
    bool drawn_while_held = false;
    // The loop is capped at 2000 frames in case the program thread never reaches phase 2.
    for (int i = 0; i < 2000 && phase.load() != 2; ++i) {
        display_frame();
        if (phase.load() == 1 && window_cells()[3 * 80 + 3].code == 'L') drawn_while_held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    program.join();
    // No frame drawn while the program thread held the lock showed its new cell.
    EXPECT_FALSE(drawn_while_held);
    display_frame();
    EXPECT_EQ(window_cells()[3 * 80 + 3].code, 'L');
    EXPECT_EQ(DisplayLock.load(), 0u);
}

// The program thread prints and scrolls (whole rows moved at once) while frames are
// composed; once it stops, the next frame shows exactly the page's cells.
TEST_F(DisplayFrameTest, FramesWhilePrintingScrollsShowTheFinalPage) {
    display_frame();
    std::atomic<bool> done{false};
    std::thread program([&] {
        char line[64];
        for (int n = 0; n < 400; ++n) {
            screen_color(1 + n % 15, n % 8, 0, 3);
            const int length = std::snprintf(line, sizeof line, "line %d of the scrolling text", n);
            print_bytes(reinterpret_cast<const uint8_t*>(line), length, 1);
        }
        done.store(true);
    });
    while (!done.load()) display_frame();
    program.join();
    ASSERT_EQ(error_state.error_number, 0u);
    display_frame();
    const auto cells = window_cells();
    const ImageRecord* p = page();
    for (int i = 0; i < 80 * 25; ++i) {
        const uint16_t cell = screen_cell_load(p->pixels + i * 2);
        SCOPED_TRACE(i);
        ASSERT_EQ(cells[i].code, cell & 0xFF);
        // The foreground is checked only for non-blank cells, because the decoder cannot recover
        // it from a blank cell.
        if ((cell & 0xFF) != ' ') {
            ASSERT_EQ(cells[i].fg, (cell >> 8) & 15);
        }
        // Background bits 12 to 14 of the cell are attribute bits 4 to 6.
        ASSERT_EQ(cells[i].bg, (cell >> 12) & 7);
    }
    EXPECT_EQ(cells[22 * 80].code, 'l');  // the last line sits just above the cursor row
}

TEST_F(DisplayFrameTest, HiddenWindowDrawsNothingUntilShown) {
    display_frame();
    display_hide_window();
    put(0, 1, 'Q', 0x07);
    display_frame();
    EXPECT_NE(window_cells()[80].code, 'Q');
    display_show_window();
    display_frame();
    EXPECT_EQ(window_cells()[80].code, 'Q');
}

TEST_F(DisplayFrameTest, GraphicsModeResizesTheWindowAndBack) {
    screen_mode(13, 0, 0, kScreenPassedMode);
    ASSERT_EQ(error_state.error_number, 0u);
    ImageRecord* p = page();
    ASSERT_EQ(p->width, 320);
    p->pixels[0] = 4;
    p->pixels[320 * 200 - 1] = 14;
    display_frame();
    SDL_Surface* s = SDL_GetVideoSurface();
    EXPECT_EQ(s->w, 320);
    EXPECT_EQ(s->h, 200);
    const auto pixels = window_pixels();
    // Palette index 4 shows as 0xAA0000 and index 14 as 0xFFFF55, and the 320 by 200 window is not
    // scaled.
    EXPECT_EQ(pixels[0], 0xAA0000u);
    EXPECT_EQ(pixels.back(), 0xFFFF55u);
    screen_mode(0, 0, 0, kScreenPassedMode);
    display_frame();
    EXPECT_EQ(SDL_GetVideoSurface()->w, 640);
}

TEST_F(DisplayFrameTest, FullScreenWithoutSizesStaysInAWindow) {
    AutoDisplay.store(0);
    // With no full-screen sizes from the dummy driver, the toggled request still leaves the
    // display in a window (mode 0).
    display_request_fullscreen(2);
    display_toggle_fullscreen();
    display_frame();
    EXPECT_EQ(display_fullscreen_mode(), 0);
    display_request_fullscreen(7);
    // Request 7 is rejected with error number 5.
    EXPECT_EQ(error_state.error_number, 5u);
}

}  // namespace
