// Input methods: the exported InputMethod_* interface and its event queue, dead keys,
// the window's input-method messages and the drawing of the composition text.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "keyboard/keyboard.h"
#include "platform/platform.h"

struct SDL_Surface;
struct _TTF_Font;

// ---------------------------------------------------------------------------------------
// Events and back-ends
// ---------------------------------------------------------------------------------------

inline constexpr uint32_t INPUT_METHOD_MESSAGE_ON = 0;
inline constexpr uint32_t INPUT_METHOD_MESSAGE_CHANGE = 1;
inline constexpr uint32_t INPUT_METHOD_MESSAGE_RESULT = 2;
inline constexpr uint32_t INPUT_METHOD_MESSAGE_OFF = 3;

// One queued input-method event. Texts are zero-terminated UTF-16 owned by the node;
// positions and lengths count UTF-16 units.
struct InputMethodEvent {
    uint32_t message;
    uint16_t* text;
    int32_t cursor;
    InputMethodEvent* next;
    int32_t composition_start;   // start of the selected clause
    int32_t composition_length;
    uint16_t character;          // always 0 from the window's back-end
};

// A pluggable back-end: seven callbacks and 512 bytes the module copies untouched.
extern "C" {
struct InputMethodBootstrap {
    int (*available)();
    int (*init)();
    void (*quit)();
    int (*reset)();
    int (*validate)();
    int (*invalidate)();
    const uint16_t* (*name)();
    uint8_t data[512];
};
}

// Result numbers of the exported functions.
inline constexpr int kImeOk = 0;
inline constexpr int kImeAlreadyInited = 1;
inline constexpr int kImeAllocationFailed = 2;
inline constexpr int kImeTextMissing = 3;
inline constexpr int kImeUnknownMessage = 4;
inline constexpr int kImeMessageNotFound = 5;
inline constexpr int kImeNotInited = 6;
inline constexpr int kImeAlreadyEnabled = 8;
inline constexpr int kImeAlreadyDisabled = 9;
inline constexpr int kImeBootstrapInvalid = 11;

// The module's globals. The queue and the flags belong to the main thread.
struct InputMethodState {
    const InputMethodBootstrap* const* bootstrap_list;  // null-terminated; empty here
    InputMethodBootstrap* current;
    InputMethodEvent* queue_head;
    int32_t event_count;
    uint32_t owned;
    uint32_t inited;
    uint32_t enabled;
    uint32_t saved_open_status;
    uint32_t dead_key_pending;
    uint16_t dead_character;
    uint32_t key_down_while_dead_pending;
    int32_t previous_unicode_state;
};
extern InputMethodState input_method_state;

// The exported interface, by name and with C linkage from every program executable.
extern "C" {
int InputMethod_Init();
int InputMethod_InitFromOther(InputMethodBootstrap bootstrap);
void InputMethod_Quit();
int InputMethod_Reset();
int InputMethod_Validate();
int InputMethod_Invalidate();
int InputMethod_GetEventNumber();
int InputMethod_MoveNextEvent();
int InputMethod_GetCurrentMessage();
const uint16_t* InputMethod_GetCurrentEditingString();
uint16_t InputMethod_GetCurrentChar();
int InputMethod_GetCurrentCursorPosition();
int InputMethod_GetCurrentCompositionPosition();
int InputMethod_GetCurrentCompositionLength();
const uint16_t* InputMethod_GetInputMethodName();
int InputMethod_PostEvent(uint32_t message, const uint16_t* text, int32_t cursor, int32_t composition_start,
                          int32_t composition_length);
}

// Events the window's back-end keeps queued at most; past this a new composition view
// replaces the newest queued one instead of growing the queue.
inline constexpr int32_t kImeQueueSoftLimit = 64;
// Events the queue holds at most, whoever posts them.
inline constexpr int32_t kImeQueueHardLimit = 65536;

// ---------------------------------------------------------------------------------------
// Composition state and dead keys
// ---------------------------------------------------------------------------------------

// 0 none; 1 composing; 2 the composition ended; 3 the key-down after the end was
// swallowed (its key-up makes it 0). Shared with the key translation and the display.
inline std::atomic<int32_t>& CompositionState = key_composition_state;

// (dead character, base character, composed character), ending with a 0 triple.
struct DeadKeyEntry {
    uint16_t dead;
    uint16_t base;
    uint16_t composed;
};
inline constexpr int kDeadKeyCount = 86;
extern const DeadKeyEntry DeadKeyTable[kDeadKeyCount + 1];

// The composed character of a dead character and a base, 0 when the pair is not in
// the table.
uint16_t ime_dead_key_compose(uint16_t dead, uint16_t base);

// ---------------------------------------------------------------------------------------
// The window's input-method messages
// ---------------------------------------------------------------------------------------

// The window's messages are the platform's.
using ImeSpecialKey = PlatformSpecialKey;
using ImeMessageKind = PlatformWindowMessageKind;
using ImeMessage = PlatformWindowMessage;

// Takes the window's messages in place of the key translation: dead keys, special keys,
// compositions. Returns true when the message was consumed; otherwise the key events it
// carries went on to key_translate_event. Main thread.
bool ime_window_procedure(const ImeMessage& message);

// Puts the procedure in front of the window's key handling and enables it. Returns 0.
int ime_install();

// The window's back-end as a record for InputMethod_InitFromOther (start-up installs it
// directly instead): available when the window has an input context.
const InputMethodBootstrap& ime_window_bootstrap();

// Start-up: InputMethod_Init (a failure ends the process with status 602), then
// ime_install. After the composition surface exists.
void ime_startup();

// Around SDL's video start-up: SDL's own input-method client stays off, so keys reach
// the input method once, through this module.
void ime_before_video_init();
void ime_after_video_init();

// True while this module reads the window's keys itself (the SDL key events of the
// window are then dropped by the display loop).
bool ime_owns_keyboard();

// Display-loop steps of an event pass: the composition font, then one queued event.
void ime_loop_step();
// Reads the window's pending key and input-method messages; before SDL's events.
void ime_pump_window();

// ---------------------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------------------

// Right edge of the composition last drawn, in pixels.
extern int32_t composition_width;

// Draws the oldest event's composition on a surface the caller filled white.
void ime_draw_composition(SDL_Surface* surface, _TTF_Font* font, int32_t x);

// Draws a segment at (x, 0); caret -1 for none, else the units before the caret bar.
// Returns the width drawn.
int32_t ime_draw_segment(SDL_Surface* surface, _TTF_Font* font, const std::u16string& text, int32_t x,
                         uint32_t foreground, uint32_t background, int32_t caret);

// Whether the composition overlay shows, and its blit onto the window's surface at the
// top-right corner (x = surface width - composition width, y = 0).
bool ime_composition_showing();
void ime_blit_composition(SDL_Surface* screen);

// Converts units of 1 (code page 437 bytes), 16 or 32 bits into 16- or 32-bit units
// with a terminating 0 unit. Returns the bytes written without the terminator; 0 for a
// unit size it does not know.
int32_t text_convert_width(int32_t source_unit, const void* source, int32_t source_bytes, int32_t target_unit,
                           void* target);
