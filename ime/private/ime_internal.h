// Internals shared by the input-method module's files and its tests.
#pragma once

#include <cstdint>

// Replaces the text and positions of the newest queued event when it is a composition
// change that is not also the oldest (the one being shown). False when it is not.
bool ime_queue_replace_newest_change(const uint16_t* text, int32_t cursor, int32_t start, int32_t length);

// Posts a composition change from the window, folding it into the newest queued change
// once the queue holds kImeQueueSoftLimit events.
void ime_post_change(const uint16_t* text, int32_t cursor, int32_t start, int32_t length);

// Types one character: a press and a release through the code page mapping.
void ime_type_character(uint32_t character);

// The composition font (a TrueType face opened from the fallback list) and whether
// looking for one has failed for good. Main thread.
struct ImeFontState {
    void* font;        // TTF_Font*
    int32_t font_number;
    bool gave_up;
};
extern ImeFontState ime_font_state;

// Puts the procedure's per-window state back to its start (tests).
void ime_procedure_reset();

// True on the thread that ran ime_startup (the main thread), or on any thread when the
// module was never started (tests).
bool ime_on_main_thread();
