// Test program: sound files and the music stream through the real mixer, one step at a
// time with silence between steps so the recording can be cut into them. The files come
// from the folder named by SOUND_FILES_DIR; values the program sees go to the report file
// named by SOUND_FILES_REPORT as "name value" lines.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <SDL.h>

#include "errors/errors.h"
#include "frame/frame.h"
#include "frame/program_protocol.h"
#include "platform/platform.h"
#include "sound/sound.h"
#include "strings/strings.h"

namespace {

int32_t temporary_mark;
int32_t line_number = 0;

void statement_end() { program_statement_end(temporary_mark, ++line_number); }

void report(const char* name, double value) {
    const char* path = std::getenv("SOUND_FILES_REPORT");
    if (path == nullptr) return;
    if (std::FILE* out = std::fopen(path, "a")) {
        std::fprintf(out, "%s %.4f %u\n", name, value, SDL_GetTicks());
        std::fclose(out);
    }
}

// Reports and clears the pending error, so each step starts clean.
void report_error(const char* name) {
    report(name, error_state.error_number);
    error_state.error_number = 0;
}

std::string file(const char* name) {
    const char* folder = std::getenv("SOUND_FILES_DIR");
    return std::string(folder != nullptr ? folder : ".") + "/" + name;
}

uint32_t open(const char* name, const char* words) { return sound_open_c(file(name).c_str(), words); }

void pause_ms(uint32_t ms) { platform_sleep_ms(ms); }

// Waits for a handle to fall silent (at most timeout_ms), then the gap between steps.
void finish(uint32_t handle, uint32_t timeout_ms = 3000) {
    for (uint32_t waited = 0; waited < timeout_ms && sound_is_playing(handle) != 0; waited += 10) pause_ms(10);
    pause_ms(400);
}

}  // namespace

void program_main() {
    program_prologue();
    temporary_mark = string_temporary_mark();
    sound_init();  // opens the device
    report("device", sound_device_ready() ? 1 : 0);

    // 1: a tone alone, the reference level.
    const uint32_t a = open("a440.wav", "SYNC,LEN");
    report("a_length", sound_length(a));
    sound_play(a);
    report("a_playing", sound_is_playing(a));
    finish(a);
    statement_end();

    // 2: two handles at once.
    const uint32_t b = open("b880.ogg", "SYNC,LEN");
    report("b_length", sound_length(b));
    sound_play(a);
    sound_play(b);
    finish(a);
    statement_end();

    // 3: half volume. 4-6: positions in space.
    const uint32_t v = open("a440.wav", "SYNC,VOL");
    sound_volume(v, 0.5f);
    sound_play(v);
    finish(v);
    sound_volume(v, 1.0f);
    sound_balance(v, 1, 0, 1);  // 45 degrees to the right
    sound_play(v);
    finish(v);
    sound_balance(v, -1, 0, 0);  // hard left
    sound_play(v);
    finish(v);
    sound_balance(v, 0, 0, 100);  // ahead, 100 away
    sound_play(v);
    finish(v);
    report_error("volume_error");
    statement_end();

    // 7: pause 0.3 s into a 1 s tone for 0.5 s, then resume.
    const uint32_t p = open("long440.wav", "SYNC,PAUSE");
    sound_play(p);
    pause_ms(300);
    sound_pause(p);
    report("paused", sound_is_paused(p));
    pause_ms(500);
    sound_play(p);
    finish(p);
    report_error("pause_error");
    statement_end();

    // 8: a play-length limit of 0.25 s.
    const uint32_t l = open("long440.wav", "SYNC");
    sound_limit(l, 0.25);
    sound_play(l);
    finish(l);
    statement_end();

    // 9: a copy outlives its closed source; then a copy at half volume plays on after its
    // source is stopped.
    const uint32_t source = open("a440.wav", "SYNC,VOL");
    const uint32_t copy = sound_copy(source);
    sound_close(source);
    sound_play(copy);
    finish(copy);
    const uint32_t source2 = open("a440.wav", "SYNC,VOL");
    const uint32_t copy2 = sound_copy(source2);
    sound_volume(copy2, 0.5f);
    sound_play(source2);
    sound_play(copy2);
    pause_ms(200);
    sound_stop(source2);
    finish(copy2);
    report_error("copy_error");
    statement_end();

    // 10: a 0.2 s tone looped for 0.9 s.
    const uint32_t r = open("short660.wav", "SYNC");
    report("loop_start", 0);
    sound_loop(r);
    pause_ms(900);
    report("loop_playing", sound_is_playing(r));
    sound_stop(r);
    pause_ms(400);
    statement_end();

    // 11: the music stream with its length and position.
    report("music_open", open("music.ogg", "LEN,VOL,PAUSE"));
    report("music_length", sound_length(1));
    sound_play(1);
    pause_ms(500);
    report("music_position", sound_get_position(1));
    finish(1);
    statement_end();

    // 12: a second stream while the first is open is refused; after closing, another
    // open replaces it, and the display loop stops it at its 0.4 s limit.
    report("second_open", open("music.ogg", nullptr));
    report_error("second_open_error");
    sound_close(1);
    report("reopen", open("music.ogg", nullptr));
    sound_limit(1, 0.4);
    sound_play(1);
    pause_ms(1200);
    report("limited_playing", sound_is_playing(1));
    pause_ms(300);
    statement_end();

    // 13: seeking an MP3 stream to 1 s before it plays: only its second half sounds.
    sound_close(1);
    report("seek_open", open("seek.mp3", "SETPOS,LEN"));
    report("seek_length", sound_length(1));
    sound_set_position(1, 1.0);
    sound_play(1);
    report("seek_position", sound_get_position(1));
    finish(1);
    statement_end();

    // 14: seeking while it plays: 0.3 s into the first half, on to 1.5 s.
    sound_close(1);
    report("seek2_open", open("seek.mp3", "SETPOS"));
    sound_play(1);
    pause_ms(300);
    sound_set_position(1, 1.5);
    report("seek2_position", sound_get_position(1));
    finish(1);
    report_error("final_error");
    statement_end();
    pause_ms(300);
    report("end", 1);
}
