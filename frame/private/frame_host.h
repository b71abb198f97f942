// Host-side internals shared by the frame's start-up, loop and thread files.
#pragma once

#include <SDL.h>

#include <cstdint>

// SDL key repeat while the window has the focus.
inline constexpr int kKeyRepeatDelayMs = 500;
inline constexpr int kKeyRepeatIntervalMs = 30;

// Entry of the ProgramThread: runs program_main.
int SDLCALL frame_program_thread_entry(void* unused);

// The mouse pointer made at start-up; hidden and freed at shutdown.
extern SDL_Cursor* frame_mouse_cursor;

// Number of process environment entries, counted at start-up.
extern int32_t frame_environment_count;

// Writes the BIOS tick counter at 0x46C from the tick clock.
void frame_store_bios_ticks();

// What one pass of the display loop did.
struct FrameLoopPass {
    bool presented;       // display_frame was called
    bool events_handled;  // focus, lock keys and window events were handled
    // Frames until the picture can next change when the program slept through the whole
    // present (waiting for a key) and nothing else is going on; 0 otherwise.
    uint32_t idle_frames;
};

// After a present pass that found the program asleep: sleeps through the passes that
// would find nothing to do, until the pass that presents the next cursor or blink phase,
// waking early for window input. Keeps the frame counter and the pass parity in step.
void frame_loop_idle(uint32_t idle_frames, uint32_t& parity);

// The present passes an idle sleep that began at an event pass's time went past after
// elapsed_ms: passes come every kLoopPassMs, the first present one pass in.
inline constexpr uint32_t kLoopPassMs = 16;
inline uint32_t frame_idle_presents_skipped(uint32_t elapsed_ms) { return (elapsed_ms / kLoopPassMs + 1) / 2; }

// One pass of the display loop; parity starts at 0 and is kept by the caller.
FrameLoopPass frame_loop_pass(uint32_t& parity);

// The whole start-up up to (not including) the display loop. Returns false when a
// thread could not be created.
bool frame_startup(int argc, char** argv);
