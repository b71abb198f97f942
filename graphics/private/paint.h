// PAINT internals shared with the benchmarks: the memory the last fill needed.
#pragma once

#include <cstddef>

// Bytes of visited marks and work list the last PAINT held at its peak.
size_t graphics_paint_peak_bytes();
