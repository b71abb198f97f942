// Blending internals shared with the benchmarks and tests: the 16 MB channel table form.
#pragma once

#include <cstdint>

// The channel table, index a * 65536 + s * 256 + d, built on first use (16 MB). The
// pixel writer does not use it; it stays for measuring against the arithmetic form.
const uint8_t* graphics_channel_table();
// Fills a 16 MB buffer with the channel table (for timing the build).
void graphics_channel_table_build(uint8_t* out);
// graphics_blend_pixel through the channel table.
uint32_t graphics_blend_pixel_by_table(uint32_t old, uint32_t colour);
