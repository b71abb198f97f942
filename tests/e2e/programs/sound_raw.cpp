// Test program: raw samples through the real mixer. Writes 1.5 s of a sine (left) and a
// cosine at another frequency (right) sample by sample, then reports how much is still
// queued every 100 ms until the stream has run dry. Report lines go to SOUND_RAW_REPORT.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "frame/frame.h"
#include "platform/platform.h"
#include "sound/sound.h"
#include "strings/strings.h"

namespace {

void report(const char* name, double value) {
    const char* path = std::getenv("SOUND_RAW_REPORT");
    if (path == nullptr) return;
    if (std::FILE* out = std::fopen(path, "a")) {
        std::fprintf(out, "%s %.4f\n", name, value);
        std::fclose(out);
    }
}

}  // namespace

void program_main() {
    program_prologue();
    constexpr int kFrames = 33075;  // 1.5 s
    for (int i = 0; i < kFrames; ++i) {
        const double t = i / 22050.0;
        sound_raw_sample(0.6 * std::sin(2 * M_PI * 350 * t + 0.7), 0.4 * std::cos(2 * M_PI * 525 * t), true);
    }
    for (int poll = 0; poll < 40; ++poll) {
        const double queued = sound_raw_queued();
        report("queued", queued);
        if (queued == 0 && poll > 0) break;
        platform_sleep_ms(100);
    }
    platform_sleep_ms(300);
    report("end", 1);
}
