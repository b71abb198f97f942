// Graphics throughput: opaque box fills against memset and a word fill, translucent box
// blending by arithmetic against the 16 MB channel table, the table's build, random lines
// on a 640 x 480 16-colour screen, PAINT of the whole screen, circles and a long DRAW.
// The fills and PAINT print their ratios to the baselines of the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "errors/errors.h"
#include "graphics/graphics.h"
#include "graphics/private/blend.h"
#include "graphics/private/paint.h"
#include "ratio_reporter.h"
#include "strings/strings.h"
#include "screen/screen.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
// 640 * 480 = 307,200 pixels.
constexpr int64_t kPixels = int64_t{kWidth} * kHeight;

// Clears any pending error, makes sure the image table and the screen exist, then makes a 640 x
// 480 image in the given mode and sets it as the drawing destination. The record is looked up with
// the negated handle. Each caller frees the destination when it finishes.
ImageRecord* image_of_mode(int32_t mode) {
    error_state.error_number = 0;
    image_table_init();
    if (page_table.entries[0] == 0) screen_startup();
    const int32_t handle = image_new(kWidth, kHeight, mode, 1);
    image_set_destination(handle);
    return image_record(-handle);
}

void BM_BoxFillIndexed(benchmark::State& state) {
    ImageRecord* image = image_of_mode(12);
    uint32_t colour = 1;
    for (auto _ : state) {
        // colour++ & 15 cycles 0 to 15, so each fill writes a colour different from the one
        // before.
        graphics_box_fill(0, 0, kWidth - 1, kHeight - 1, colour++ & 15);
        benchmark::ClobberMemory();
    }
    // One byte per pixel, as the memset baseline counts, so the ratio compares like with like.
    state.SetBytesProcessed(state.iterations() * kPixels);
    image_free(image_get_destination(), 1);
    (void)image;
}
BENCHMARK(BM_BoxFillIndexed);

void BM_BaselineMemset(benchmark::State& state) {
    std::vector<uint8_t> buffer(kPixels);
    int value = 0;
    for (auto _ : state) {
        // The same 0 to 15 cycle as the indexed fill.
        std::memset(buffer.data(), value++ & 15, buffer.size());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_BaselineMemset);

void BM_BoxFillTrueColour(benchmark::State& state) {
    ImageRecord* image = image_of_mode(32);
    // Incrementing from 0xFF000000 leaves the alpha byte at 0xFF for 16,777,216 iterations, so
    // every fill stays opaque.
    uint32_t colour = 0xFF000000u;
    for (auto _ : state) {
        graphics_box_fill(0, 0, kWidth - 1, kHeight - 1, colour++);
        benchmark::ClobberMemory();
    }
    // 307,200 * 4 = 1,228,800 bytes per fill, matching the word-fill baseline.
    state.SetBytesProcessed(state.iterations() * kPixels * 4);
    image_free(image_get_destination(), 1);
    (void)image;
}
BENCHMARK(BM_BoxFillTrueColour);

void BM_BaselineWordFill(benchmark::State& state) {
    std::vector<uint32_t> buffer(kPixels);
    uint32_t value = 0xFF000000u;
    for (auto _ : state) {
        // std::fill over 32-bit words is the baseline for the true-colour fill.
        std::fill(buffer.begin(), buffer.end(), value++);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kPixels * 4);
}
BENCHMARK(BM_BaselineWordFill);

// A translucent box (alpha 0x60) over the page, as the pixel writer blends it.
void BM_BlendBoxArithmetic(benchmark::State& state) {
    ImageRecord* image = image_of_mode(32);
    // An opaque background is laid down once so every timed box blends over known pixels.
    graphics_box_fill(0, 0, kWidth - 1, kHeight - 1, 0xFF204060u);
    // The XOR flips the low bit of each colour channel: 0x60C08040 becomes 0x60C18141 and back.
    // Alpha stays 0x60.
    uint32_t colour = 0x60C08040u;
    for (auto _ : state) {
        graphics_box_fill(0, 0, kWidth - 1, kHeight - 1, colour ^= 0x00010101u);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
    image_free(image_get_destination(), 1);
    (void)image;
}
BENCHMARK(BM_BlendBoxArithmetic);

// The same box through the channel table: one 256-byte table row per channel of the
// colour, indexed by the old channel.
void BM_BlendBoxTable(benchmark::State& state) {
    ImageRecord* image = image_of_mode(32);
    graphics_box_fill(0, 0, kWidth - 1, kHeight - 1, 0xFF204060u);
    // From the indexing below, the table's byte for alpha a, new channel c and old channel o sits
    // at a * 65536 + c * 256 + o, 256^3 = 16,777,216 bytes in all.
    const uint8_t* table = graphics_channel_table();
    uint32_t colour = 0x60C08040u;
    auto* pixels = reinterpret_cast<uint32_t*>(image->pixels);
    for (auto _ : state) {
        colour ^= 0x00010101u;
        const uint32_t a = colour >> 24;
        // With colour 0x60C18141 the red row starts at 96 * 65536 + 193 * 256.
        const uint8_t* red = table + a * 65536 + ((colour >> 16) & 255) * 256;
        const uint8_t* green = table + a * 65536 + ((colour >> 8) & 255) * 256;
        const uint8_t* blue = table + a * 65536 + (colour & 255) * 256;
        uint8_t alpha[256];
        // The alpha channel has no table row; its 256 results are computed once per box from
        // graphics_blend_alpha.
        for (uint32_t b = 0; b < 256; ++b) alpha[b] = graphics_blend_alpha(a, b);
        for (int64_t i = 0; i < kPixels; ++i) {
            const uint32_t old = pixels[i];
            // Four lookups per pixel, each indexed by that channel of the old pixel.
            pixels[i] = (static_cast<uint32_t>(alpha[old >> 24]) << 24) |
                        (static_cast<uint32_t>(red[(old >> 16) & 255]) << 16) |
                        (static_cast<uint32_t>(green[(old >> 8) & 255]) << 8) | blue[old & 255];
        }
        benchmark::ClobberMemory();
    }
    // Counted as pixels, like the arithmetic version, so the two compare.
    state.SetItemsProcessed(state.iterations() * kPixels);
    image_free(image_get_destination(), 1);
}
BENCHMARK(BM_BlendBoxTable);

// Random colours over random pixels, one pixel at a time: the table's rows are no longer
// warm in the cache.
void BM_BlendRandomPixelsArithmetic(benchmark::State& state) {
    // The table benchmark uses the same seed 7, so both blend identical pixel pairs.
    std::mt19937 random(7);
    std::vector<uint32_t> olds(4096), colours(4096);
    for (auto& v : olds) v = random();
    // 1 + random() % 253 keeps the alpha byte in 1 to 253.
    for (auto& v : colours) v = (random() & 0x00FFFFFFu) | ((1 + random() % 253) << 24);
    uint32_t sum = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < olds.size(); ++i) sum += graphics_blend_pixel(olds[i], colours[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(olds.size()));
}
BENCHMARK(BM_BlendRandomPixelsArithmetic);

void BM_BlendRandomPixelsTable(benchmark::State& state) {
    std::mt19937 random(7);
    std::vector<uint32_t> olds(4096), colours(4096);
    for (auto& v : olds) v = random();
    for (auto& v : colours) v = (random() & 0x00FFFFFFu) | ((1 + random() % 253) << 24);
    (void)graphics_channel_table();
    // The table was fetched just above, before timing, so any work its first call does is not
    // timed.
    uint32_t sum = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < olds.size(); ++i) sum += graphics_blend_pixel_by_table(olds[i], colours[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(olds.size()));
}
BENCHMARK(BM_BlendRandomPixelsTable);

// Building the 16 MB channel table once.
void BM_ChannelTableBuild(benchmark::State& state) {
    // 256 * 256 * 256 bytes, allocated once outside the timing.
    std::vector<uint8_t> table(256u * 256u * 256u);
    for (auto _ : state) {
        graphics_channel_table_build(table.data());
        benchmark::DoNotOptimize(table.data());
    }
    state.counters["table_bytes"] = static_cast<double>(table.size());
}
BENCHMARK(BM_ChannelTableBuild)->Unit(benchmark::kMillisecond);

// 10,000 random lines on a 640 x 480 16-colour page, ends inside the page.
void BM_RandomLinesScreen12(benchmark::State& state) {
    ImageRecord* image = image_of_mode(12);
    std::mt19937 random(11);
    // Four floats per line: 40,000 / 4 = 10,000 lines, x in 0 to 639 and y in 0 to 479.
    std::vector<float> ends(40000);
    for (size_t i = 0; i < ends.size(); i += 2) {
        ends[i] = static_cast<float>(random() % kWidth);
        ends[i + 1] = static_cast<float>(random() % kHeight);
    }
    for (auto _ : state) {
        for (size_t i = 0; i < ends.size(); i += 4) {
            // i steps by 4, so i & 15 is only ever 0, 4, 8 or 12.
            graphics_line(ends[i], ends[i + 1], ends[i + 2], ends[i + 3], static_cast<uint32_t>(i & 15), 0,
                          kLineFirstPoint | kLineColour);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
    image_free(image_get_destination(), 1);
    (void)image;
}
BENCHMARK(BM_RandomLinesScreen12)->Unit(benchmark::kMillisecond);

// PAINT of a whole empty 640 x 480 page, alternating two colours so every run paints.
void BM_PaintFullScreen(benchmark::State& state) {
    ImageRecord* image = image_of_mode(12);
    uint32_t colour = 1;
    for (auto _ : state) {
        // colour ^= 3 alternates 1 and 2 (1 ^ 3 = 2, 2 ^ 3 = 1).
        graphics_paint(320, 240, colour, 0, kPaintColour);
        colour ^= 3;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
    // Read after all the runs, so it reflects the largest run.
    state.counters["peak_extra_bytes"] = static_cast<double>(graphics_paint_peak_bytes());
    image_free(image_get_destination(), 1);
    (void)image;
}
BENCHMARK(BM_PaintFullScreen);  // in ns like its baseline, for the ratio

// PAINT of a serpentine maze filling the page: one long corridor of short spans.
void BM_PaintMaze(benchmark::State& state) {
    ImageRecord* image = image_of_mode(12);
    // Walls of colour 4 on the odd rows, each with a one-pixel gap at alternating ends. At y = 1,
    // y / 2 is 0, so the wall spans x 1 to 639 and the gap is at x 0. At y = 3 the wall spans 0 to
    // 638 and the gap is at 639. The even rows form the single corridor.
    for (int32_t y = 1; y < kHeight; y += 2) {
        const bool gap_left = (y / 2) % 2 == 0;
        graphics_fill_rect_on(image, gap_left ? 1 : 0, y, gap_left ? kWidth - 1 : kWidth - 2, y, 4);
    }
    uint32_t colour = 1;
    for (auto _ : state) {
        // Starts in the top corridor and stops at colour 4, the maze walls.
        graphics_paint(0, 0, colour, 4, kPaintColour | kPaintBorder);
        colour ^= 3;
        benchmark::ClobberMemory();
    }
    // About half the page: the 240 even rows plus the one-pixel gaps.
    state.SetItemsProcessed(state.iterations() * kPixels / 2);
    state.counters["peak_extra_bytes"] = static_cast<double>(graphics_paint_peak_bytes());
    image_free(image_get_destination(), 1);
    (void)image;
}
BENCHMARK(BM_PaintMaze);

// 1,000 circles of radius 1 to 200 around the page.
void BM_Circles1000(benchmark::State& state) {
    ImageRecord* image = image_of_mode(12);
    std::mt19937 random(5);
    // Three doubles per circle (x, y, radius): 1000 circles with radii 1 to 200.
    std::vector<double> circles(3000);
    for (size_t i = 0; i < circles.size(); i += 3) {
        circles[i] = random() % kWidth;
        circles[i + 1] = random() % kHeight;
        circles[i + 2] = 1 + random() % 200;
    }
    for (auto _ : state) {
        for (size_t i = 0; i < circles.size(); i += 3) {
            graphics_circle(circles[i], circles[i + 1], circles[i + 2], static_cast<uint32_t>(i & 15), 0, 0, 0,
                            kCircleColour);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    image_free(image_get_destination(), 1);
    (void)image;
}
BENCHMARK(BM_Circles1000)->Unit(benchmark::kMillisecond);

// One DRAW string of 10,000 commands: moves of every kind, turns, scales and colours.
void BM_Draw10000Commands(benchmark::State& state) {
    ImageRecord* image = image_of_mode(12);
    string_engine_init();
    static const char* kCommands[] = {"R7", "D5", "L6", "U4", "E3", "F3", "G2", "H2", "TA30", "TA0",
                                      "S5", "S4", "C9", "C14", "BM320,240", "NU9", "M+3,-2", "BR2"};
    std::string text;
    for (int i = 0; i < 10000; ++i) text += kCommands[i % 18];
    // Built once outside the timing and reused by every run.
    BasicString* s = string_new_literal(text.data(), static_cast<int32_t>(text.size()));
    for (auto _ : state) {
        // Each run ends wherever the previous run left the pen, so the pen is put back at the
        // centre first.
        image->last_x = 320;
        image->last_y = 240;
        graphics_draw(s);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
    image_free(image_get_destination(), 1);
}
BENCHMARK(BM_Draw10000Commands)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Both PAINT runs use the memset baseline, because all three count one item or byte per pixel.
    return bench_main_with_ratios(argc, argv,
                                  {{"BM_BoxFillIndexed", "BM_BaselineMemset"},
                                   {"BM_BoxFillTrueColour", "BM_BaselineWordFill"},
                                   {"BM_PaintFullScreen", "BM_BaselineMemset"},
                                   {"BM_PaintMaze", "BM_BaselineMemset"}});
}
