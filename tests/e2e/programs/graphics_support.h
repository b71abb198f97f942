// Statement forms shared by the translated graphics test programs.
#pragma once

#include <cstdint>
#include <cstring>

#include "graphics/graphics.h"
#include "program_support.h"

// LINE (x1, y1)-(x2, y2), colour [, B | BF] [, style]
inline void line(float x1, float y1, float x2, float y2, uint32_t colour, uint32_t extra = 0, uint32_t style = 0) {
    graphics_line(x1, y1, x2, y2, colour, style, kLineFirstPoint | kLineColour | extra);
}
inline void box(float x1, float y1, float x2, float y2, uint32_t colour) { line(x1, y1, x2, y2, colour, kLineBox); }
inline void filled(float x1, float y1, float x2, float y2, uint32_t colour) {
    line(x1, y1, x2, y2, colour, kLineFilledBox);
}
inline void pset(float x, float y, uint32_t colour) { graphics_pset(x, y, colour, kPointColour); }

// Text printed with its top-left corner at a graphics position of the destination.
inline void print_at(float x, float y, const char* text) {
    BasicString* s = string_new_literal(text, static_cast<int32_t>(std::strlen(text)));
    image_print_at(x, y, s, 0, 0);
}

// The pause bit keeps the statement check sleeping until the window is closed.
[[noreturn]] inline void wait_for_close(int32_t line_number) {
    error_state.suspend_flags.store(kSuspendPaused);
    error_state.event_pending.store(1);
    for (;;) {
        if (error_state.event_pending.load() != 0) error_statement_check(line_number);
        frame_delay_ms(10);
    }
}
