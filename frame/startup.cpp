// Process start-up: the runtime's tables, SDL, the keyboard state, the window's icon,
// caption and pointer, the default screen, then the program and timer threads.
#include <SDL.h>
#include <SDL_ttf.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/display.h"
#include "display/fonts.h"
#include "errors/errors.h"
#include "frame/frame.h"
#include "frame/private/frame_host.h"
#include "frame/private/frame_logic.h"
#include "ime/ime.h"
#include "keyboard/keyboard.h"
#include "numbers/numbers.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "strings/strings.h"

extern char** environ;

int SDLCALL frame_program_thread_entry(void*) {
    pthread_setname_np(pthread_self(), "program");
    program_main();
    // program_main ends through END; a program that runs off its end still ends the
    // process in order.
    frame_state.exit_requested.store(1);
    thread_stop_program();
}

namespace {

SDL_PixelFormat pixel_format_32_storage{};
SDL_PixelFormat pixel_format_8_storage{};

// Relative file names of the program are relative to the executable's folder.
void startup_working_directory() {
    const std::string folder = frame_executable_folder(platform_module_path());
    if (folder.empty()) return;
    if (chdir(folder.c_str()) != 0) {
        // The folder stays as the process found it.
    }
}

void startup_count_environment() {
    int32_t count = 0;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) ++count;
    frame_environment_count = count;
}

// The built-in font metrics and the string engine; the working fonts and palettes are
// copied later, just before the screen is built.
void startup_tables() {
    font_metrics_init();
    string_engine_init();
}

void startup_command_line(int argc, char** argv) {
    const std::string joined = frame_join_arguments(argc, argv);
    command_line = string_new(static_cast<int32_t>(joined.size()), false);
    if (command_line != nullptr && !joined.empty()) std::memcpy(command_line->text, joined.data(), joined.size());
}

// An X server now and then drops a connection while it is being set up; SDL then quietly
// falls back to an off-screen video driver and the window never appears. When an X
// display is named and no driver was asked for, video is started again a few times.
void startup_video_on_x11() {
    if (std::getenv("DISPLAY") == nullptr || std::getenv("SDL_VIDEODRIVER") != nullptr) return;
    constexpr int kAttempts = 5;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        char name[32] = "";
        if (SDL_VideoDriverName(name, sizeof name) != nullptr && std::strcmp(name, "x11") == 0) return;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        frame_delay_ms(10);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) < 0) {
            std::fprintf(stderr, "Unable to init SDL: %s\n", SDL_GetError());
            std::exit(kExitNoVideo);
        }
    }
}

// SDL's default window surface goes through OpenGL, which brings a software rasteriser
// with threads of its own, tens of megabytes and a few milliseconds per present. The
// runtime draws every pixel itself, so unless the user has chosen a presentation of
// their own, the window gets a plain memory surface.
void startup_software_surface() {
    if (std::getenv("SDL_FRAMEBUFFER_ACCELERATION") != nullptr || std::getenv("SDL_RENDER_DRIVER") != nullptr) return;
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
}

// With no video driver asked for and no display to reach (DISPLAY unset, empty or naming
// a dead server), SDL quietly falls back to an off-screen driver: the program would run
// unseen for ever. That is said on standard error and the process ends as when video
// cannot start at all.
void startup_require_display() {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (asked != nullptr && asked[0] != '\0') return;  // the user's choice stands
    char name[32] = "";
    if (SDL_VideoDriverName(name, sizeof name) == nullptr) name[0] = '\0';
    if (std::strcmp(name, "offscreen") != 0 && std::strcmp(name, "dummy") != 0 && name[0] != '\0') return;
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr) {
        std::fprintf(stderr, "Unable to init SDL: no display to open the window on (DISPLAY is not set)\n");
    } else {
        std::fprintf(stderr, "Unable to init SDL: no display to open the window on (DISPLAY=\"%s\" cannot be reached)\n", display);
    }
    std::exit(kExitNoVideo);
}

// Audio is optional and starts with the first sound: the sound device opens lazily, and
// a machine without a working audio device still runs the program silently. A program
// that makes no sound keeps no audio driver (nor its device-watching thread) loaded.
void startup_sdl() {
    constexpr Uint32 kEssential = SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_CDROM;
    ime_before_video_init();
    startup_software_surface();
    if (SDL_Init(kEssential) < 0) {
        std::fprintf(stderr, "Unable to init SDL: %s\n", SDL_GetError());
        std::exit(kExitNoVideo);
    }
    std::atexit(SDL_Quit);
    startup_video_on_x11();
    ime_after_video_init();
    startup_require_display();
}

void startup_truetype() {
    if (TTF_Init() == -1) std::exit(7000);
    std::atexit(TTF_Quit);
}

void startup_composition_surface() {
    composition_surface = SDL_CreateRGBSurface(SDL_SWSURFACE, 2048, 32, 32, 0, 0, 0, 0);
    if (composition_surface == nullptr) std::exit(601);
}

void startup_font_fallbacks() {
    // The working directory's face first, then the system's CJK and Latin faces.
    const std::string paths[kFontFallbackCount] = {
        "cyberbit.ttf",
        "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
        "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    };
    for (int i = 0; i < kFontFallbackCount; ++i) {
        BasicString* path = string_new(static_cast<int32_t>(paths[i].size()), false);
        if (path != nullptr) std::memcpy(path->text, paths[i].data(), paths[i].size());
        FontFallbackList[i] = path;
    }
}

void startup_key_repeat() {
    SDL_EnableKeyRepeat(kKeyRepeatDelayMs, kKeyRepeatIntervalMs);
    key_repeat_on.store(1);
    SDL_EnableUNICODE(1);
}

// Head and tail offsets are 16-bit words whose high bytes stay 0.
void startup_empty_key_ring() {
    for (uint32_t address : {kBiosKeyHead, kBiosKeyTail}) {
        std::atomic_ref<uint8_t>(EmulatedMemory[address]).store(kBiosKeyRingFirst);
        std::atomic_ref<uint8_t>(EmulatedMemory[address + 1]).store(0);
    }
}

void startup_window_identity() {
    SDL_RWops* stream = SDL_RWFromConstMem(WindowIconBmp.data(), static_cast<int>(WindowIconBmp.size()));
    if (stream != nullptr) {
        SDL_Surface* icon = SDL_LoadBMP_RW(stream, 0);
        SDL_RWclose(stream);
        if (icon != nullptr) {
            SDL_WM_SetIcon(icon, nullptr);
            SDL_FreeSurface(icon);
        }
    }
    SDL_WM_SetCaption("Untitled", nullptr);
}

void startup_mouse_position() {
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    mouse_queue.records[0] = MouseRecord{static_cast<uint16_t>(x), static_cast<uint16_t>(y), 0, 0, 0};
}

void startup_mouse_pointer() {
    CursorBitPlanes planes = frame_cursor_planes(CursorPicture);
    frame_mouse_cursor = SDL_CreateCursor(planes.data.data(), planes.mask.data(), 32, 32, planes.hot_x, planes.hot_y);
    if (frame_mouse_cursor != nullptr) SDL_SetCursor(frame_mouse_cursor);
}

// The formats outlive their surfaces; the 8-bit one's palette went with its surface.
void startup_pixel_formats() {
    SDL_Surface* wide = SDL_CreateRGBSurface(SDL_SWSURFACE, 8, 8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    if (wide != nullptr) {
        pixel_format_32_storage = *wide->format;
        pixel_format_32_storage.palette = nullptr;
        frame_pixel_format_32 = &pixel_format_32_storage;
        SDL_FreeSurface(wide);
    }
    SDL_Surface* indexed = SDL_CreateRGBSurface(SDL_SWSURFACE, 8, 8, 8, 0, 0, 0, 0);
    if (indexed != nullptr) {
        pixel_format_8_storage = *indexed->format;
        pixel_format_8_storage.palette = nullptr;
        frame_pixel_format_8 = &pixel_format_8_storage;
        SDL_FreeSurface(indexed);
    }
}

bool startup_threads() {
    frame_state.program_thread = SDL_CreateThread(frame_program_thread_entry, nullptr);
    if (frame_state.program_thread == nullptr) {
        std::fprintf(stderr, "Unable to create thread: %s\n", SDL_GetError());
        return false;
    }
    frame_state.timer_thread = SDL_CreateThread(TimerThread, nullptr);
    if (frame_state.timer_thread == nullptr) {
        std::fprintf(stderr, "Unable to create thread: %s\n", SDL_GetError());
        // The program thread already runs: it is stopped in order, as at any other end,
        // with the timer thread counted as returned since it never started.
        frame_state.exit_code.store(kExitNoThread);
        frame_state.finished_mask.fetch_or(2);
        runtime_shutdown();
    }
    frame_state.threads_running.store(1);
    return true;
}

// A termination signal (SIGTERM, SIGINT, a hang-up) asks the program to end as closing
// the window does: the runtime stops as at END and the process ends with the status a
// closed window gives. A thread that the stop cannot reach (one waiting in a modal box)
// gets a few seconds, then the process ends without it; a second signal ends it at once.
constexpr uint32_t kTerminationGraceMs = 3000;

void startup_on_termination_signal(int signal_number) {
    if (frame_state.termination_signal.exchange(signal_number) != 0) {
        platform_exit_now(frame_state.exit_code.load());
    }
    frame_state.exit_requested.store(1);
    platform_sleep_ms(kTerminationGraceMs);
    platform_exit_now(frame_state.exit_code.load());
}

// The run-time error report's Yes: a full-screen window that gave way to the box comes
// back maximised.
void startup_restore_window_after_report() {
    if (display_fullscreen_mode() != 0) platform_maximize_program_window();
}

}  // namespace

bool frame_startup(int argc, char** argv) {
    platform_termination_watch(startup_on_termination_signal);
    error_continue_hook = startup_restore_window_after_report;
    // The timer-trap table needs nothing here: its record 0 starts out as the program's
    // ON TIMER trap (in use, no handler, off).
    key_tables_init();
    startup_working_directory();
    startup_count_environment();
    startup_tables();
    startup_command_line(argc, argv);
    startup_sdl();
    timer_calibrate();
    startup_truetype();
    key_startup_state();
    startup_composition_surface();
    ime_startup();
    startup_font_fallbacks();
    display_read_mode_list();
    startup_key_repeat();
    startup_empty_key_ring();
    startup_window_identity();
    startup_mouse_position();
    startup_mouse_pointer();
    font_working_copies_init();
    startup_pixel_formats();
    screen_startup();
    // The first present makes SDL set up its presentation, which adds entries to SDL's
    // unlocked hint list; doing it before other threads exist keeps SDL's own threads
    // (the audio thread looks hints up as it starts) from walking the list meanwhile.
    // The window shows the empty screen at once, too.
    display_frame();
    return startup_threads();
}

// A runtime thread that cannot be created ends the process with a failure status: the
// program never ran, and a caller must not take that for success.
int runtime_start(int argc, char** argv) {
    if (!frame_startup(argc, argv)) return kExitNoThread;
    DisplayLoop();
}
