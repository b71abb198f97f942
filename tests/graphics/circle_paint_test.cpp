// CIRCLE (circles, ellipses, arcs, pies) and PAINT (bounded span fill up to a border).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "graphics/private/paint.h"
#include "graphics_fixture.h"

namespace {

constexpr double kPi = 3.141592653589793;

void circle(double x, double y, double r, uint32_t colour) {
    graphics_circle(x, y, r, colour, 0, 0, 0, kCircleColour);
}

struct Extent {
    int left = 1 << 30, right = -(1 << 30), top = 1 << 30, bottom = -(1 << 30);
};
Extent extent_of(const std::set<std::pair<int, int>>& pixels) {
    Extent e;
    for (const auto& p : pixels) {
        e.left = std::min(e.left, p.first);
        e.right = std::max(e.right, p.first);
        e.top = std::min(e.top, p.second);
        e.bottom = std::max(e.bottom, p.second);
    }
    return e;
}

// Every lit pixel touches another one (8-neighbourhood): the outline has no gaps.
bool connected_outline(const std::set<std::pair<int, int>>& pixels) {
    for (const auto& p : pixels) {
        bool neighbour = false;
        for (int dy = -1; dy <= 1 && !neighbour; ++dy) {
            for (int dx = -1; dx <= 1 && !neighbour; ++dx) {
                if ((dx || dy) && pixels.count({p.first + dx, p.second + dy})) neighbour = true;
            }
        }
        if (!neighbour) return false;
    }
    return true;
}

TEST_F(GraphicsTest, CircleIsSymmetricWithItsExtremesOnTheRadius) {
    ImageRecord* image = make(201, 201, 12);
    for (double r : {1.0, 2.0, 7.0, 50.0, 99.0}) {
        SCOPED_TRACE(testing::Message() << "radius " << r);
        clear(image);
        circle(100, 100, r, 14);
        const auto pixels = lit(image);
        for (const auto& p : pixels) {
            EXPECT_TRUE(pixels.count({200 - p.first, p.second})) << p.first << "," << p.second;
            EXPECT_TRUE(pixels.count({p.first, 200 - p.second})) << p.first << "," << p.second;
            const double distance = std::hypot(p.first - 100.0, p.second - 100.0);
            EXPECT_LE(std::fabs(distance - r), 1.0) << p.first << "," << p.second;
        }
        const int ri = static_cast<int>(r);
        for (const auto& extreme : {std::pair{100 + ri, 100}, {100 - ri, 100}, {100, 100 - ri}, {100, 100 + ri}}) {
            EXPECT_TRUE(pixels.count(extreme)) << extreme.first << "," << extreme.second;
        }
        const Extent e = extent_of(pixels);
        EXPECT_EQ(e.right - e.left, 2 * ri);
        EXPECT_EQ(e.bottom - e.top, 2 * ri);
        EXPECT_TRUE(connected_outline(pixels));
        EXPECT_EQ(image->last_x, 100.0f);
        EXPECT_EQ(image->draw_color, 14u);
    }
}

TEST_F(GraphicsTest, AspectShapesTheEllipse) {
    struct AspectCase {
        const char* name;
        int32_t mode;
        bool given;
        double aspect;
        int half_width, half_height;
    };
    const AspectCase cases[] = {
        {"aspect 0.5", 12, true, 0.5, 60, 30},
        {"aspect 2", 12, true, 2.0, 30, 60},
        {"mode 13 default: five sixths", 13, false, 0, 60, 50},
        {"mode 12 default: round", 12, false, 0, 60, 60},
        {"mode 2 default: five twelfths", 2, false, 0, 60, 25},
        {"aspect -0.5 shrinks y to half", 12, true, -0.5, 60, 30},
        {"aspect -2 changes nothing", 12, true, -2, 60, 60},
        {"aspect 0: a flat line", 12, true, 0, 60, 0},
    };
    for (const AspectCase& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRecord* image = make(161, 161, c.mode);
        graphics_circle(80, 80, 60, 1, 0, 0, c.aspect, kCircleColour | (c.given ? kCircleAspect : 0));
        const Extent e = extent_of(lit(image));
        EXPECT_EQ(e.left, 80 - c.half_width);
        EXPECT_EQ(e.right, 80 + c.half_width);
        EXPECT_EQ(e.top, 80 - c.half_height);
        EXPECT_EQ(e.bottom, 80 + c.half_height);
    }
}

TEST_F(GraphicsTest, ArcsAndPiesDrawTheirAnglesAndRadiusLines) {
    ImageRecord* image = make(121, 121, 12);
    // Upper half: nothing below the centre row, both ends on the centre row.
    graphics_circle(60, 60, 40, 3, 0, kPi, 0, kCircleColour | kCircleStart | kCircleEnd);
    auto pixels = lit(image);
    for (const auto& p : pixels) EXPECT_LE(p.second, 60) << p.first << "," << p.second;
    EXPECT_TRUE(pixels.count({100, 60}));
    EXPECT_TRUE(pixels.count({20, 60}));
    EXPECT_TRUE(pixels.count({60, 20}));
    // A quarter from 0 to pi/2: the upper right only, starting right and ending at the top.
    clear(image);
    graphics_circle(60, 60, 40, 3, 0, kPi / 2, 0, kCircleColour | kCircleStart | kCircleEnd);
    pixels = lit(image);
    // The last point before a quadrant's end is drawn with that end's angles, so the arc
    // may reach one pixel past the vertical through the centre.
    for (const auto& p : pixels) EXPECT_TRUE(p.first >= 59 && p.second <= 60) << p.first << "," << p.second;
    EXPECT_TRUE(pixels.count({100, 60}));
    EXPECT_TRUE(pixels.count({60, 20}));
    // Start above end: the complement, here everything but the upper right quarter.
    clear(image);
    graphics_circle(60, 60, 40, 3, kPi / 2, 0.0001, 0, kCircleColour | kCircleStart | kCircleEnd);
    pixels = lit(image);
    EXPECT_TRUE(pixels.count({20, 60}));
    EXPECT_TRUE(pixels.count({60, 100}));
    EXPECT_FALSE(pixels.count({88, 32}));  // the 45-degree point of the missing quarter
    // A pie from -pi/2 to -pi: the upper left quarter with both radius lines.
    clear(image);
    graphics_circle(60, 60, 40, 5, -kPi / 2, -kPi, 0, kCircleColour | kCircleStart | kCircleEnd);
    pixels = lit(image);
    for (int k = 0; k <= 40; ++k) {
        EXPECT_TRUE(pixels.count({60, 60 - k})) << "up radius " << k;
        EXPECT_TRUE(pixels.count({60 - k, 60})) << "left radius " << k;
    }
    for (const auto& p : pixels) EXPECT_TRUE(p.first <= 61 && p.second <= 61) << p.first << "," << p.second;
    EXPECT_TRUE(pixels.count({32, 32}) || pixels.count({31, 32}) || pixels.count({32, 31}));
}

TEST_F(GraphicsTest, CircleErrorsCursorAndBadArguments) {
    ImageRecord* image = make(64, 64, 12);
    graphics_circle(10, 10, 5, 1, 7, 0, 0, kCircleColour | kCircleStart);
    EXPECT_EQ(take_error(), 5u);
    graphics_circle(10, 10, 5, 1, 0, -6.3, 0, kCircleColour | kCircleEnd);
    EXPECT_EQ(take_error(), 5u);
    graphics_circle(10, 10, 5, 1, std::nan(""), 1, 0, kCircleColour | kCircleStart | kCircleEnd);
    EXPECT_EQ(take_error(), 5u);
    EXPECT_TRUE(lit(image).empty());
    // Wholly outside the viewport: nothing drawn, the cursor still moves to the centre.
    graphics_circle(500, -300, 20, 1, 0, 0, 0, kCircleColour);
    EXPECT_TRUE(lit(image).empty());
    EXPECT_EQ(image->last_x, 500.0f);
    EXPECT_EQ(image->last_y, -300.0f);
    // STEP is relative to the cursor.
    graphics_circle(-470, 330, 10, 2, 0, 0, 0, kCircleColour | kCircleStep);
    EXPECT_EQ(image->last_x, 30.0f);
    EXPECT_EQ(at(image, 40, 30), 2u);
    // Huge radii, aspects and NaN: bounded time, nothing outside the image, and each its
    // own answer. Centres, radii and aspects have no error of their own (a point that is
    // no number draws nothing); only angles do.
    const auto started = std::chrono::steady_clock::now();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Extreme {
        const char* name;
        double x, y, r, start, end, aspect;
        uint32_t error;
    };
    const Extreme extremes[] = {
        {"radius 1e30", 32, 32, 1e30, -1, -2, 1, 0},
        {"radius 1e6", 32, 32, 1e6, -1, -2, 1, 0},
        {"far centre, edge on the image", -999990, 32, 1000000, -1, -2, 1, 0},
        {"aspect 1e30", 32, 32, 20, -1, -2, 1e30, 0},
        {"aspect 0", 32, 32, 20, -1, -2, 0, 0},
        {"centre NaN", nan, 32, 5, -1, -2, 1, 0},
        {"radius NaN", 32, 32, nan, -1, -2, 1, 0},
        {"radius 1e300, aspect 1e-300", 32, 32, 1e300, -1, -2, 1e-300, 0},
        {"aspect NaN", 32, 32, 5, -1, -2, nan, 0},
        {"radius infinite", 32, 32, inf, -1, -2, 1, 0},
        {"start beyond a turn", 32, 32, 5, -7, -2, 1, 5},
        {"end infinite", 32, 32, 5, -1, -inf, 1, 5},
        {"end NaN with a huge radius", 32, 32, 1e30, 1, nan, 1, 5},
    };
    for (const Extreme& e : extremes) {
        SCOPED_TRACE(e.name);
        graphics_circle(e.x, e.y, e.r, 3, e.start, e.end, e.aspect,
                        kCircleColour | kCircleStart | kCircleEnd | kCircleAspect);
        EXPECT_EQ(take_error(), e.error);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    // A circle crossing the image from far away still shows its edge.
    clear(image);
    graphics_circle(-999990, 32, 1000020, 4, 0, 0, 0, kCircleColour);
    EXPECT_GT(count(image, 4), 0u);
    // On a text page: error 5.
    image_set_destination(0);
    graphics_circle(1, 1, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(take_error(), 5u);
}

TEST_F(GraphicsTest, PaintFillsExactlyTheEnclosedArea) {
    ImageRecord* image = make(100, 80, 12);
    line_box(image, 20, 20, 60, 50, 4);
    graphics_paint(40, 35, 2, 4, kPaintColour | kPaintBorder);
    EXPECT_EQ(count(image, 2), 39u * 29u);
    EXPECT_EQ(count(image, 4), 2u * 41u + 2u * 29u);
    EXPECT_EQ(at(image, 19, 35), 0u);
    EXPECT_EQ(image->draw_color, 2u);
    EXPECT_EQ(image->last_x, 40.0f);
    // Painting at a border pixel does nothing.
    graphics_paint(20, 20, 9, 4, kPaintColour | kPaintBorder);
    EXPECT_EQ(count(image, 9), 0u);
    // Without a border it stops at pixels of the fill colour: the painted inside is left
    // alone, and from outside everything up to it becomes the fill colour, the outline too.
    graphics_paint(40, 35, 2, 0, kPaintColour);
    EXPECT_EQ(count(image, 2), 39u * 29u);
    EXPECT_EQ(count(image, 4), 2u * 41u + 2u * 29u);
    graphics_paint(5, 5, 2, 0, kPaintColour);
    EXPECT_EQ(count(image, 2), 100u * 80u);
}

TEST_F(GraphicsTest, PaintInsideACircleMatchesItsArea) {
    ImageRecord* image = make(201, 201, 13);
    graphics_circle(100, 100, 80, 15, 0, 0, 1, kCircleColour | kCircleAspect);
    graphics_paint(100, 100, 1, 15, kPaintColour | kPaintBorder);
    const double area = kPi * 80 * 80;
    const double filled = static_cast<double>(count(image, 1));
    EXPECT_NEAR(filled, area, 2 * kPi * 80);  // within one outline's worth of pixels
    for (int y = 0; y < 201; ++y) {
        for (int x = 0; x < 201; ++x) {
            if (at(image, x, y) == 1) {
                ASSERT_LT(std::hypot(x - 100.0, y - 100.0), 80.0) << x << "," << y;
            }
        }
    }
}

TEST_F(GraphicsTest, PaintStaysInsideTheViewportAndBlendsEachPixelOnce) {
    ImageRecord* image = make(50, 50, 13);
    graphics_view(10, 10, 29, 29, 0, 0, kViewCorners | kViewScreen);
    graphics_paint(15, 15, 7, 0, kPaintColour);
    EXPECT_EQ(count(image, 7), 400u);
    EXPECT_EQ(at(image, 9, 15), 0u);
    graphics_paint(5, 5, 8, 0, kPaintColour);  // seed outside the viewport
    EXPECT_EQ(count(image, 8), 0u);

    ImageRecord* rgb = make(40, 30, 32);
    graphics_fill_rect_on(rgb, 0, 0, 39, 29, 0xFF000000u);
    graphics_paint(3, 3, 0x80FFFFFFu, 0xFFFFFFFFu, kPaintColour | kPaintBorder);
    EXPECT_EQ(count(rgb, 0xFF7F7F7Fu), 40u * 30u);
}

TEST_F(GraphicsTest, PaintFillsAFullScreenMazeWithBoundedMemory) {
    ImageRecord* image = make(640, 480, 12);
    // A serpentine corridor: walls on every other row, each with a gap at alternating ends.
    size_t wall_pixels = 0;
    for (int y = 1; y < 480; y += 2) {
        const bool gap_left = (y / 2) % 2 == 0;
        graphics_fill_rect_on(image, gap_left ? 1 : 0, y, gap_left ? 639 : 638, y, 4);
        wall_pixels += 639;
    }
    graphics_paint(0, 0, 2, 4, kPaintColour | kPaintBorder);
    EXPECT_EQ(count(image, 2), 640u * 480u - wall_pixels);
    EXPECT_LE(graphics_paint_peak_bytes(), 640u * 480u / 8 + 64u * 1024u);
    // A checkerboard of single open pixels in a lattice: many short spans.
    clear(image);
    for (int y = 0; y < 480; ++y) {
        for (int x = (y % 2); x < 640; x += 2) image->pixels[y * 640 + x] = (y % 4 == 1 && x % 8 == 1) ? 0 : 4;
    }
    // Open pixels touch each other only through the holes of the lattice: the seed (0, 1)
    // beside the hole (1, 1) reaches that hole and its other three neighbours, no more.
    std::vector<uint8_t> expected(image->pixels, image->pixels + 640 * 480);
    for (const auto& p : {std::pair{0, 1}, {1, 1}, {2, 1}, {1, 0}, {1, 2}}) expected[p.second * 640 + p.first] = 3;
    graphics_paint(0, 1, 3, 4, kPaintColour | kPaintBorder);
    EXPECT_EQ(take_error(), 0u);
    EXPECT_EQ(count(image, 3), 5u);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image->pixels));
    EXPECT_LE(graphics_paint_peak_bytes(), 640u * 480u / 8 + 64u * 1024u);
}

// The pixels a flood fill must reach: 4-connected inside the viewport, from the seed,
// through pixels that differ from the border, judged by the picture before painting.
std::vector<bool> reference_fill(const ImageRecord* image, const GraphicsRect& view, int sx, int sy, uint32_t border) {
    std::vector<bool> reached(static_cast<size_t>(image->width) * image->height, false);
    if (sx < view.left || sx > view.right || sy < view.top || sy > view.bottom) return reached;
    auto open = [&](int x, int y) { return graphics_read_pixel_on(image, x, y) != border; };
    if (!open(sx, sy)) return reached;
    std::vector<std::pair<int, int>> frontier{{sx, sy}};
    reached[static_cast<size_t>(sy) * image->width + sx] = true;
    while (!frontier.empty()) {
        const auto [x, y] = frontier.back();
        frontier.pop_back();
        for (const auto& [nx, ny] : {std::pair{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}}) {
            if (nx < view.left || nx > view.right || ny < view.top || ny > view.bottom) continue;
            const size_t i = static_cast<size_t>(ny) * image->width + nx;
            if (reached[i] || !open(nx, ny)) continue;
            reached[i] = true;
            frontier.push_back({nx, ny});
        }
    }
    return reached;
}

TEST_F(GraphicsTest, PaintReachesWhatAPlainFloodFillReaches) {
    std::mt19937 random(21);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const bool rgb = round % 3 == 2;
        // Widths around and past one 64-pixel word, walls of varying density.
        const int32_t width = 1 + static_cast<int32_t>(random() % 150);
        const int32_t height = 1 + static_cast<int32_t>(random() % 40);
        ImageRecord* image = make(width, height, rgb ? 32 : 13);
        const uint32_t density = 1 + random() % 6;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint32_t v = random() % 8 < density ? 4 : random() % 3;
                graphics_write_pixel_on(image, x, y, rgb ? 0xFF000000u | v : v);
            }
        }
        if (random() % 2) {
            const int32_t x1 = static_cast<int32_t>(random() % width), x2 = static_cast<int32_t>(random() % width);
            const int32_t y1 = static_cast<int32_t>(random() % height), y2 = static_cast<int32_t>(random() % height);
            graphics_view(x1, y1, x2, y2, 0, 0, kViewCorners | kViewScreen);
        }
        GraphicsRect view;
        ASSERT_TRUE(graphics_viewport(image, &view));
        const int sx = static_cast<int>(random() % (width + 4)) - 2;
        const int sy = static_cast<int>(random() % (height + 4)) - 2;
        const uint32_t border = rgb ? 0xFF000004u : 4;
        const uint32_t fill = rgb ? 0x80FFFFFFu : 3;
        std::vector<uint32_t> before;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) before.push_back(at(image, x, y));
        }
        const std::vector<bool> reached = reference_fill(image, view, sx, sy, border);
        graphics_paint(static_cast<float>(sx), static_cast<float>(sy), fill, border, kPaintColour | kPaintBorder);
        ASSERT_EQ(take_error(), 0u);
        size_t wrong = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const size_t i = static_cast<size_t>(y) * width + x;
                // Translucent: blended over the old pixel exactly once.
                const uint32_t want = !reached[i] ? before[i] : rgb ? graphics_blend_pixel(before[i], fill) : fill;
                wrong += at(image, x, y) != want;
            }
        }
        EXPECT_EQ(wrong, 0u);
        image_free(image_get_destination(), 1);
    }
}

TEST_F(GraphicsTest, PaintWithItsSeedOutsideTheViewportChangesNothing) {
    struct Outside {
        const char* name;
        int32_t mode;
        bool viewport;
        float x, y;
        uint32_t passed;
    };
    const Outside cases[] = {
        {"left of a viewport", 13, true, 5, 15, kPaintColour},
        {"below a viewport, with a border", 13, true, 15, 35, kPaintColour | kPaintBorder},
        {"off the image", 12, false, -1, 3, kPaintColour},
        {"far off the image, no colour given", 12, false, 3, 1e9f, 0},
        {"32-bit image, right of a viewport", 32, true, 30, 15, kPaintColour},
    };
    for (const Outside& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRecord* image = make(40, 40, c.mode);
        if (c.viewport) graphics_view(10, 10, 29, 29, 0, 0, kViewCorners | kViewScreen);
        image->draw_color = 6;
        graphics_paint(c.x, c.y, 9, 2, c.passed);
        EXPECT_EQ(take_error(), 0u);
        EXPECT_EQ(image->draw_color, 6u);
        EXPECT_TRUE(lit(image).empty());
        // The seed is the last point referenced, as for PSET.
        EXPECT_EQ(image->last_x, c.x);
        EXPECT_EQ(image->last_y, c.y);
    }
}

TEST_F(GraphicsTest, PaintUnderViewAndWindow) {
    // Viewport (20, 20)-(79, 79) counted from its corner, window coordinates twice the
    // pixel size over it: pixel = 2 * coordinate + 20.
    ImageRecord* image = make(100, 100, 12);
    graphics_view(20, 20, 79, 79, 0, 0, kViewCorners);
    graphics_window(0, 0, 29.5f, 29.5f, kWindowCorners | kWindowScreen);
    line_box(image, 30, 30, 60, 60, 4);
    graphics_paint(15, 15, 2, 4, kPaintColour | kPaintBorder);  // pixel (50, 50)
    EXPECT_EQ(count(image, 2), 29u * 29u);
    EXPECT_EQ(at(image, 31, 31), 2u);
    EXPECT_EQ(at(image, 59, 59), 2u);
    EXPECT_EQ(image->last_x, 15.0f);
    // Outside the box: the viewport up to its edge, nothing beyond it.
    graphics_paint(2, 2, 5, 4, kPaintColour | kPaintBorder);  // pixel (24, 24)
    EXPECT_EQ(count(image, 5), 60u * 60u - 31u * 31u);
    EXPECT_EQ(at(image, 20, 20), 5u);
    EXPECT_EQ(at(image, 79, 79), 5u);
    EXPECT_EQ(at(image, 19, 50), 0u);
    EXPECT_EQ(at(image, 80, 50), 0u);
    // A seed the window puts outside the viewport.
    graphics_paint(-5, -5, 6, 4, kPaintColour | kPaintBorder);  // pixel (10, 10)
    EXPECT_EQ(count(image, 6), 0u);
    EXPECT_EQ(image->draw_color, 5u);
    // Window with y upward over the whole image: pixel y = 99 - 2 * y.
    ImageRecord* up = make(100, 100, 12);
    graphics_window(0, 0, 49.5f, 49.5f, kWindowCorners);
    line_box(up, 10, 10, 30, 20, 4);
    graphics_paint(10, 45, 7, 4, kPaintColour | kPaintBorder);  // pixel (20, 9): above the box
    EXPECT_EQ(count(up, 7), 100u * 100u - 21u * 11u);
    graphics_paint(10, 42, 8, 4, kPaintColour | kPaintBorder);  // pixel (20, 15): inside it
    EXPECT_EQ(count(up, 8), 19u * 9u);
}

// Out of memory for the marks of a big viewport: error 7, in a child process whose
// address space is capped (the sanitizers reserve far more than any cap allows).
TEST_F(GraphicsTest, PaintWithoutMemoryForItsMarksRaisesSeven) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "address space caps do not work under the sanitizers";
#else
    ImageRecord* image = make(8192, 8192, 13);
    ASSERT_NE(image, nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        // Room for a little more than now, far less than the 8 MB of marks.
        const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (2u << 20);
        const rlimit limit{cap, cap};
        if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(100);
        graphics_paint(10, 10, 3, 0, kPaintColour);
        _exit(static_cast<int>(take_error()));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
#endif
}

TEST_F(GraphicsTest, PaintErrors) {
    make(10, 10, 13);
    graphics_paint(1, 1, 1, 0, kPaintColour | kPaintBackground);
    EXPECT_EQ(take_error(), 5u);
    image_set_destination(0);
    graphics_paint(1, 1, 1, 0, kPaintColour);
    EXPECT_EQ(take_error(), 5u);
    error_state.error_number = 7;
    graphics_paint(1, 1, 1, 0, kPaintColour);
    EXPECT_EQ(take_error(), 7u);
}

}  // namespace
