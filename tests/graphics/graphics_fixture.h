// Test fixture for graphics: a fresh default screen, images of any mode made the
// destination, and helpers that read pixels back as sets and counts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "errors/errors.h"
#include "graphics/graphics.h"
#include "screen/private/screen_private.h"
#include "screen/screen.h"

class GraphicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        error_state.error_number = 0;
        image_table_init();
        image_free_all();
        pending_width = PendingWidth{80, 25, 16};
        screen_mode(0, 0, 0, kScreenPassedMode);
        ASSERT_EQ(error_state.error_number, 0u);
    }
    void TearDown() override {
        error_state.error_number = 0;
        image_free_all();
    }

    // A new image of a mode, made destination and source.
    ImageRecord* make(int32_t width, int32_t height, int32_t mode) {
        const int32_t h = image_new(width, height, mode, 1);
        EXPECT_LE(h, -2);
        image_set_destination(h);
        image_set_source(h);
        return image_record(-h);
    }

    static uint32_t take_error() {
        const uint32_t n = error_state.error_number;
        error_state.error_number = 0;
        return n;
    }

    static uint32_t at(const ImageRecord* image, int x, int y) { return graphics_read_pixel_on(image, x, y); }

    // Every pixel that is not 0, as (x, y) pairs.
    static std::set<std::pair<int, int>> lit(const ImageRecord* image) {
        std::set<std::pair<int, int>> out;
        for (int y = 0; y < image->height; ++y) {
            for (int x = 0; x < image->width; ++x) {
                if (at(image, x, y) != 0) out.insert({x, y});
            }
        }
        return out;
    }

    static size_t count(const ImageRecord* image, uint32_t colour) {
        size_t n = 0;
        for (int y = 0; y < image->height; ++y) {
            for (int x = 0; x < image->width; ++x) n += at(image, x, y) == colour ? 1 : 0;
        }
        return n;
    }

    // A one-pixel outline through the pixel layer.
    static void line_box(ImageRecord* image, int x1, int y1, int x2, int y2, uint32_t colour) {
        graphics_fill_rect_on(image, x1, y1, x2, y1, colour);
        graphics_fill_rect_on(image, x1, y2, x2, y2, colour);
        graphics_fill_rect_on(image, x1, y1, x1, y2, colour);
        graphics_fill_rect_on(image, x2, y1, x2, y2, colour);
    }

    static void clear(ImageRecord* image) {
        const uint8_t saved = image->no_blend;
        image->no_blend = 1;
        graphics_fill_rect_on(image, 0, 0, image->width - 1, image->height - 1, 0);
        image->no_blend = saved;
    }
};
