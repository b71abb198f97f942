// Graphics: the pixel writer with alpha blending, coordinate mapping, clipping, rectangle
// fills, the PSET/PRESET/POINT/LINE statements, VIEW and WINDOW, CIRCLE, PAINT and DRAW.
#pragma once

#include <cstdint>

struct ImageRecord;
struct BasicString;

// ---------------------------------------------------------------------------------------
// Pixel layer
// ---------------------------------------------------------------------------------------

// Builds the alpha blending table once (the first 32-bit image asks for it). Colour
// channels are blended by exact integer arithmetic that gives the same bytes a 16 MB
// channel table would, and measures faster on this machine.
void graphics_build_blend_tables();
bool graphics_blend_tables_ready();

// One blended channel and one blended alpha: round(a/255 * s + (1 - a/255) * d) and
// round(255 * (1 - (1 - a/255) * (1 - b/255))), rounded to nearest.
uint8_t graphics_blend_channel(uint32_t a, uint32_t s, uint32_t d);
uint8_t graphics_blend_alpha(uint32_t a, uint32_t b);
// A 32-bit colour written over a 32-bit pixel by the blending rules (alpha 0 keeps old).
uint32_t graphics_blend_pixel(uint32_t old, uint32_t colour);

// Writes one pixel of the destination image, blending 32-bit colours unless no_blend is
// set. No clipping: the caller keeps (px, py) inside the image.
void graphics_write_pixel(int32_t px, int32_t py, uint32_t colour);
// The same on a given image.
void graphics_write_pixel_on(ImageRecord* image, int32_t px, int32_t py, uint32_t colour);
// Reads the pixel of the destination image (indexed value or 32-bit word); no clipping.
uint32_t graphics_read_pixel(int32_t px, int32_t py);
uint32_t graphics_read_pixel_on(const ImageRecord* image, int32_t px, int32_t py);
// Writes a pixel of the destination only when it lies inside the destination's viewport.
void graphics_plot(int32_t px, int32_t py, uint32_t colour);

// Fills the inclusive rectangle of the destination (px1 <= px2, py1 <= py2, inside the
// image) by the pixel-writer rules.
void graphics_fill_rect(int32_t px1, int32_t py1, int32_t px2, int32_t py2, uint32_t colour);
void graphics_fill_rect_on(ImageRecord* image, int32_t px1, int32_t py1, int32_t px2, int32_t py2,
                           uint32_t colour);

// Maps graphics coordinates of an image to a pixel by its coordinate mode. Points far
// off the image map far off it (held near +-1e9), never wrapped round onto it.
void graphics_map_point(const ImageRecord* image, float x, float y, int32_t* px, int32_t* py);

// The viewport of an image cut to the image itself (inclusive corners); false when
// nothing of it lies on the image.
struct GraphicsRect {
    int32_t left, top, right, bottom;
};
bool graphics_viewport(const ImageRecord* image, GraphicsRect* out);

// LINE ... BF and the graphics clears: maps, orders, clips to the viewport and fills.
void graphics_box_fill(float x1, float y1, float x2, float y2, uint32_t colour);

// Clips the pixel segment (x1, y1)-(x2, y2) to a rectangle. False when nothing of it is
// visible; otherwise the ends are moved onto the rectangle and `cut_from_start` counts
// the pixels cut off before the first visible one.
bool graphics_clip_line(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2, const GraphicsRect& view,
                        int32_t* cut_from_start);
// One styled segment between pixels of the destination, clipped to its viewport.
void graphics_draw_segment(int32_t px1, int32_t py1, int32_t px2, int32_t py2, uint32_t colour, uint32_t style);
// A plain pixel line of the destination (every pixel, no style), clipped.
void graphics_plain_line(int32_t px1, int32_t py1, int32_t px2, int32_t py2, uint32_t colour);

// ---------------------------------------------------------------------------------------
// Statements
// ---------------------------------------------------------------------------------------

// LINE [[STEP](x1, y1)] - [STEP](x2, y2) [, colour] [, B | BF] [, style]
inline constexpr uint32_t kLineFirstPoint = 1;   // (x1, y1) given
inline constexpr uint32_t kLineFirstStep = 2;    // STEP before (x1, y1)
inline constexpr uint32_t kLineSecondStep = 4;   // STEP before (x2, y2)
inline constexpr uint32_t kLineColour = 8;       // colour given
inline constexpr uint32_t kLineBox = 16;         // B
inline constexpr uint32_t kLineFilledBox = 32;   // BF
inline constexpr uint32_t kLineStyle = 64;       // style given
void graphics_line(float x1, float y1, float x2, float y2, uint32_t colour, uint32_t style, uint32_t passed);

// PSET / PRESET [STEP](x, y) [, colour]
inline constexpr uint32_t kPointStep = 1;
inline constexpr uint32_t kPointColour = 2;
void graphics_pset(float x, float y, uint32_t colour, uint32_t passed);
void graphics_preset(float x, float y, uint32_t colour, uint32_t passed);

// POINT(x, y): the source pixel (indexed value or 32-bit word), -1 outside its viewport.
int64_t graphics_point(float x, float y);
// POINT(n): 0 and 1 the graphics cursor in pixels, 2 and 3 as stored.
double graphics_point_cursor(int32_t n);

// VIEW [[SCREEN] (x1, y1)-(x2, y2) [, [fill] [, border]]]: the graphics viewport. Without
// SCREEN, coordinates count from the viewport's corner.
inline constexpr uint32_t kViewCorners = 1;   // corners given (otherwise the whole image)
inline constexpr uint32_t kViewScreen = 2;    // SCREEN: coordinates stay absolute
inline constexpr uint32_t kViewFill = 4;
inline constexpr uint32_t kViewBorder = 8;
void graphics_view(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t fill, uint32_t border, uint32_t passed);

// WINDOW [[SCREEN] (x1, y1)-(x2, y2)]: window coordinates over the viewport. Without
// SCREEN, y grows upward.
inline constexpr uint32_t kWindowCorners = 1;
inline constexpr uint32_t kWindowScreen = 2;
void graphics_window(float x1, float y1, float x2, float y2, uint32_t passed);

// CIRCLE [STEP](x, y), r [, colour [, start [, end [, aspect]]]]. A negative start or end
// asks for a radius line to that angle; start above end draws the complement.
inline constexpr uint32_t kCircleStep = 1;
inline constexpr uint32_t kCircleColour = 2;
inline constexpr uint32_t kCircleStart = 4;
inline constexpr uint32_t kCircleEnd = 8;
inline constexpr uint32_t kCircleAspect = 16;
void graphics_circle(double x, double y, double r, uint32_t colour, double start, double end, double aspect,
                     uint32_t passed);

// PAINT [STEP](x, y) [, colour [, border]]: fills the area around (x, y) up to the border
// colour (the fill colour when no border is given).
inline constexpr uint32_t kPaintStep = 1;
inline constexpr uint32_t kPaintColour = 2;
inline constexpr uint32_t kPaintBorder = 4;
inline constexpr uint32_t kPaintBackground = 8;  // a background tile: not with a colour
void graphics_paint(float x, float y, uint32_t colour, uint32_t border, uint32_t passed);

// DRAW: the macro language of moves, turns, scales, colours, paints and sub-strings.
void graphics_draw(const BasicString* text);
