// Preloaded into a program by idlemeasure.py and the idle test: stands in front of SDL
// 1.2's presenting calls, passes them on, and writes the wall-clock time (nanoseconds
// since the epoch) at which the first of them returned to the file named by
// FRAME_PROBE_FILE, and the time of every one to the file named by FRAME_PROBE_LOG.
#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

struct SDL_Surface;
struct SDL_Rect;

namespace {

std::atomic<bool> first_frame_written{false};
// SDL's own SDL_UpdateRect may call SDL_UpdateRects: one present is noted once.
thread_local int probe_depth = 0;

void probe_note_frame() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (const char* log = std::getenv("FRAME_PROBE_LOG")) {
        if (FILE* file = std::fopen(log, "a")) {
            std::fprintf(file, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            std::fclose(file);
        }
    }
    if (first_frame_written.exchange(true)) return;
    const char* path = std::getenv("FRAME_PROBE_FILE");
    if (path == nullptr) return;
    if (FILE* file = std::fopen(path, "w")) {
        std::fprintf(file, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
        std::fclose(file);
    }
}

template <typename Function>
Function probe_next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

void SDL_UpdateRect(SDL_Surface* screen, int32_t x, int32_t y, uint32_t w, uint32_t h) {
    static const auto next = probe_next<void (*)(SDL_Surface*, int32_t, int32_t, uint32_t, uint32_t)>("SDL_UpdateRect");
    ++probe_depth;
    if (next != nullptr) next(screen, x, y, w, h);
    if (--probe_depth == 0) probe_note_frame();
}

void SDL_UpdateRects(SDL_Surface* screen, int count, SDL_Rect* rects) {
    static const auto next = probe_next<void (*)(SDL_Surface*, int, SDL_Rect*)>("SDL_UpdateRects");
    ++probe_depth;
    if (next != nullptr) next(screen, count, rects);
    if (--probe_depth == 0) probe_note_frame();
}

int SDL_Flip(SDL_Surface* screen) {
    static const auto next = probe_next<int (*)(SDL_Surface*)>("SDL_Flip");
    ++probe_depth;
    const int result = next != nullptr ? next(screen) : -1;
    if (--probe_depth == 0) probe_note_frame();
    return result;
}

}
