// Drawing while the display composes frames of the same page on another thread: box
// fills of every alignment, PAINT and CIRCLE on indexed and 32-bit pages. The thread
// sanitizer build checks that no access races; every build checks the last frame.
#include <atomic>
#include <thread>
#include <vector>

#include "display/private/compose.h"
#include "graphics_fixture.h"

namespace {

DisplayPageView view_of(const ImageRecord* image) {
    DisplayPageView page{};
    page.identity = image;
    page.width = image->width;
    page.height = image->height;
    page.bytes_per_pixel = image->bytes_per_pixel;
    page.bits_per_pixel = image->bits_per_pixel;
    page.mode = image->mode;
    page.font = image->font;
    page.pixels = image->pixels;
    page.palette = image->palette;
    return page;
}

void compose(DisplayComposeState& state, const DisplayPageView& page, std::vector<uint32_t>& frame) {
    const DisplayTarget target{frame.data(), page.width, page.height};
    if (page.bytes_per_pixel == 1) {
        display_compose_indexed(state, page, target);
    } else {
        display_compose_rgb32(state, page, target);
    }
}

void draw_everything() {
    // Boxes starting and ending at every offset within a word, whole rows, one pixel.
    for (int32_t i = 0; i < 40; ++i) {
        graphics_box_fill(static_cast<float>(i), static_cast<float>(i), static_cast<float>(i + 1 + i * 7 % 61),
                          static_cast<float>(i + 30), static_cast<uint32_t>(0xFF000000u | (i * 37)));
    }
    graphics_box_fill(0, 100, 1e6f, 140, 0xFF00FF00u);
    graphics_box_fill(7, 7, 7, 7, 0xFFFFFFFFu);
    graphics_circle(160, 100, 60, 0xFF0000FFu, 0, 0, 0, kCircleColour);
    graphics_paint(160, 100, 0xFF123456u, 0xFF0000FFu, kPaintColour | kPaintBorder);
    graphics_paint(1, 199, 0xFF654321u, 0xFF0000FFu, kPaintColour | kPaintBorder);
}

TEST_F(GraphicsTest, DrawingWhileTheDisplayReadsThePage) {
    for (const int32_t mode : {13, 32}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        ImageRecord* image = make(320, 200, mode);
        const DisplayPageView page = view_of(image);
        std::atomic<bool> done{false};
        std::atomic<int> frames{0};
        std::thread display([&] {
            DisplayComposeState state;
            std::vector<uint32_t> frame(320 * 200);
            while (!done.load()) {
                compose(state, page, frame);
                frames.fetch_add(1);
            }
        });
        // Drawing goes on until the display has composed frames during it.
        int rounds = 0;
        for (; rounds < 5 || frames.load() < 3; ++rounds) draw_everything();
        done.store(true);
        display.join();
        EXPECT_EQ(take_error(), 0u);

        // The page as a frame shows it, against the same drawing on a page nobody reads.
        DisplayComposeState state;
        std::vector<uint32_t> shown(320 * 200);
        compose(state, page, shown);
        ImageRecord* alone = make(320, 200, mode);
        for (int round = 0; round < rounds; ++round) draw_everything();
        DisplayComposeState alone_state;
        std::vector<uint32_t> expected(320 * 200);
        compose(alone_state, view_of(alone), expected);
        EXPECT_EQ(shown, expected);
        EXPECT_NE(std::count(shown.begin(), shown.end(), shown[0]), static_cast<long>(shown.size()));
    }
}

}  // namespace
