// Frame composition cost: a full 80 x 25 text frame and a one-cell frame, against a
// memcpy of the same 640 x 400 x 4 bytes as the baseline.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "display/fonts.h"
#include "display/private/compose.h"
#include "ratio_reporter.h"

namespace {

// 640 is 80 columns times 8 and 400 is 25 rows times 16, the row height matching page.font below.
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 400;

struct TextScreen {
    // Two bytes per cell, a character byte then an attribute byte, so 80 * 25 * 2 = 4000 bytes.
    std::vector<uint8_t> cells = std::vector<uint8_t>(80 * 25 * 2);
    std::array<uint32_t, 256> palette{};
    std::vector<uint32_t> buffer = std::vector<uint32_t>(kWidth * kHeight);
    DisplayPageView page{};
    DisplayComposeState state;

    TextScreen() {
        font_tables_init();
        // Only entries 0 to 15 are filled; the other 240 stay zero.
        for (int i = 0; i < 16; ++i) palette[i] = PaletteVga[i];
        // A fixed seed gives every run the same screen, so timings compare across runs.
        std::mt19937 random(1);
        for (size_t i = 0; i < cells.size(); i += 2) {
            // 32 + random() % 95 gives codes 32 to 126; the attribute's % 128 keeps its top bit
            // clear.
            cells[i] = static_cast<uint8_t>(32 + random() % 95);
            cells[i + 1] = static_cast<uint8_t>(random() % 128);
        }
        page.is_text = true;
        page.width = 80;
        page.height = 25;
        page.font = 16;
        page.cursor_x = page.cursor_y = 1;
        page.cursor_start = page.cursor_stop = 4;
        // The page borrows the storage of cells and palette, so it is valid only while this
        // TextScreen lives and those containers are not resized.
        page.pixels = cells.data();
        page.palette = palette.data();
    }
};

void BM_MemcpyFrame(benchmark::State& s) {
    std::vector<uint32_t> from(kWidth * kHeight, 0x123456), to(kWidth * kHeight);
    for (auto _ : s) {
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    // 640 * 400 * 4 = 1,024,000 bytes per frame, the same count as the full text frame, so the two
    // throughputs compare directly.
    s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_MemcpyFrame);

void BM_FullTextFrame(benchmark::State& s) {
    TextScreen screen;
    for (auto _ : s) {
        // Cleared each iteration because the compose state carries over between calls; the
        // one-cell benchmark relies on that carry-over.
        screen.state.frame_valid = false;  // every cell redrawn
        benchmark::DoNotOptimize(display_compose_text(screen.state, screen.page, {screen.buffer.data(), kWidth, kHeight}));
        benchmark::ClobberMemory();
    }
    s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_FullTextFrame);

void BM_OneCellTextFrame(benchmark::State& s) {
    TextScreen screen;
    // An untimed first compose draws the whole screen, so the timed loop measures only the redraw
    // of a change.
    display_compose_text(screen.state, screen.page, {screen.buffer.data(), kWidth, kHeight});
    uint8_t code = 'A';
    for (auto _ : s) {
        // (12 * 80 + 40) * 2 = 1960 is the character byte of row 12, column 40; swapping 'A' and
        // 'B' makes that cell differ on every iteration.
        screen.cells[(12 * 80 + 40) * 2] = code;
        code = code == 'A' ? 'B' : 'A';
        benchmark::DoNotOptimize(display_compose_text(screen.state, screen.page, {screen.buffer.data(), kWidth, kHeight}));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OneCellTextFrame);

}  // namespace

int main(int argc, char** argv) {
    // Only the full frame gets a ratio against memcpy; the one-cell result is reported alone.
    return bench_main_with_ratios(argc, argv, {{"BM_FullTextFrame", "BM_MemcpyFrame"}});
}
