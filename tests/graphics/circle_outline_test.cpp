// CIRCLE outlines pixel for pixel against stored pictures (circle_outlines.txt), and the
// same outline under VIEW and WINDOW, where it must land on the same pixels.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "graphics_fixture.h"

namespace {

// One stored picture: the image mode and size, the circle's centre and radius, the aspect if the
// file gives one, and the expected rows of '#' (lit) and '.' (unlit).
struct StoredOutline {
    std::string name;
    int32_t mode = 0, width = 0, height = 0, centre_x = 0, centre_y = 0;
    double radius = 0;
    bool aspect_given = false;
    double aspect = 0;
    std::vector<std::string> rows;
};

// The pictures lie beside this source file. Its name may be relative to the folder the
// compiler ran in, which is the test program's own folder.
std::filesystem::path outlines_path() {
    const auto beside = std::filesystem::path(__FILE__).parent_path() / "circle_outlines.txt";
    if (beside.is_absolute()) return beside;
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    // When /proc/self/exe cannot be read, the relative name is used as it is and is looked up from
    // the current folder.
    return error ? beside : program.parent_path() / beside;
}

std::vector<StoredOutline> read_outlines() {
    std::ifstream in(outlines_path());
    std::vector<StoredOutline> out;
    std::string line;
    StoredOutline current;
    bool inside = false;
    while (std::getline(in, line)) {
        // A "case " line starts a new record and names it; any line before the first case or after
        // an "end" is ignored.
        if (line.rfind("case ", 0) == 0) {
            current = StoredOutline{};
            current.name = line.substr(5);
            inside = true;
        } else if (inside && line.rfind("mode ", 0) == 0) {
            std::istringstream fields(line);
            std::string word, aspect;
            // The words between the numbers are read into word and thrown away; the last token is
            // taken as the aspect unless it reads "mode".
            fields >> word >> current.mode >> word >> current.width >> current.height >> word >> current.centre_x >>
                current.centre_y >> word >> current.radius >> word >> aspect;
            current.aspect_given = aspect != "mode";
            if (current.aspect_given) current.aspect = std::stod(aspect);
        } else if (inside && line == "end") {
            out.push_back(current);
            inside = false;
        } else if (inside) {
            // Every other line inside a case is one picture row, top row first; a case without an
            // "end" line is never added.
            current.rows.push_back(line);
        }
    }
    return out;
}

std::vector<std::string> picture(const ImageRecord* image) {
    std::vector<std::string> rows;
    for (int y = 0; y < image->height; ++y) {
        std::string row;
        for (int x = 0; x < image->width; ++x) row += graphics_read_pixel_on(image, x, y) != 0 ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

TEST_F(GraphicsTest, CircleOutlinesMatchTheStoredPictures) {
    const std::vector<StoredOutline> outlines = read_outlines();
    ASSERT_EQ(outlines.size(), 10u) << "circle_outlines.txt beside this file";
    for (const StoredOutline& c : outlines) {
        SCOPED_TRACE(c.name);
        ImageRecord* image = make(c.width, c.height, c.mode);
        // Colour 1 with no start or end angle; without an aspect in the file, the mode's default
        // aspect applies.
        graphics_circle(c.centre_x, c.centre_y, c.radius, 1, 0, 0, c.aspect,
                        kCircleColour | (c.aspect_given ? kCircleAspect : 0));
        EXPECT_EQ(take_error(), 0u);
        const std::vector<std::string> drawn = picture(image);
        ASSERT_EQ(drawn.size(), c.rows.size());
        for (size_t y = 0; y < drawn.size(); ++y) EXPECT_EQ(drawn[y], c.rows[y]) << "row " << y;
    }
}

// The outline of radius 12 around pixel (50, 50), reached through every way of placing
// it: a viewport origin, window scaling (x and y), and both together.
TEST_F(GraphicsTest, CircleUnderViewAndWindowLandsOnTheSamePixels) {
    ImageRecord* image = make(100, 100, 12);
    graphics_circle(50, 50, 12, 1, 0, 0, 0, kCircleColour);
    const auto reference = lit(image);
    // The reference outline in mode 12 at (50, 50) lights 68 pixels; every placement below must
    // light the same ones.
    ASSERT_EQ(reference.size(), 68u);
    struct Placement {
        const char* name;
        void (*set_up)();
        double x, y, r;
        int32_t keep_from_x;  // pixels left of this are outside the viewport
    };
    // Each placement names pixel (50, 50) and radius 12 in its own coordinates: 30 plus the origin
    // 20; a window of 0..49.5 over 100 pixels doubles, so 25 and 6 give 50 and 12; with y upward,
    // 99 - 2 * 24.5 = 50; over the 60-pixel viewport, 20 + 2 * 15 = 50.
    const Placement placements[] = {
        {"viewport with its origin at (20, 20)", [] { graphics_view(20, 20, 79, 79, 0, 0, kViewCorners); }, 30, 30,
         12, 0},
        {"window twice the pixel size", [] { graphics_window(0, 0, 49.5f, 49.5f, kWindowCorners | kWindowScreen); },
         25, 25, 6, 0},
        {"window with y upward", [] { graphics_window(0, 0, 49.5f, 49.5f, kWindowCorners); }, 25, 24.5, 6, 0},
        {"window over a viewport with an origin",
         [] {
             graphics_view(20, 20, 79, 79, 0, 0, kViewCorners);
             graphics_window(0, 0, 29.5f, 29.5f, kWindowCorners | kWindowScreen);
         },
         15, 15, 6, 0},
        {"viewport cutting the left part off", [] { graphics_view(45, 0, 99, 99, 0, 0, kViewCorners | kViewScreen); },
         50, 50, 12, 45},
    };
    for (const Placement& p : placements) {
        SCOPED_TRACE(p.name);
        ImageRecord* placed = make(100, 100, 12);
        p.set_up();
        graphics_circle(p.x, p.y, p.r, 1, 0, 0, 0, kCircleColour);
        EXPECT_EQ(take_error(), 0u);
        // Only pixels at or right of keep_from_x can be drawn, so for the cut viewport the
        // reference loses its columns left of 45.
        std::set<std::pair<int, int>> expected;
        for (const auto& px : reference) {
            if (px.first >= p.keep_from_x) expected.insert(px);
        }
        EXPECT_EQ(lit(placed), expected);
        // The cursor is kept in the caller's coordinates, not in pixels.
        EXPECT_EQ(placed->last_x, static_cast<float>(p.x));
        EXPECT_EQ(placed->last_y, static_cast<float>(p.y));
    }
}

}  // namespace
