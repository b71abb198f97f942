// Sound files and raw samples on the silent device (SDL_AUDIODRIVER=dummy, which mixes in
// real time): open-to-first-sound latency of a sample handle against a chunk loaded
// beforehand, memory of 100 open one-second handles against 100 plain vectors of the same
// bytes, and the CPU of streaming raw samples at 22,050 Hz against the idle device; plus
// the ring's write speed against memcpy.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_mixer.h>
#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "errors/errors.h"
#include "sound/private/raw_ring.h"
#include "sound/private/sound_private.h"
#include "sound/sound.h"

namespace {

const bool audio_driver_set = [] {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return true;
}();

// A one-second 440 Hz WAV at the device format, written once.
const std::string& tone_file() {
    static const std::string path = [] {
        const std::string p = "/tmp/bench_sound_files_" + std::to_string(getpid()) + ".wav";
        std::FILE* f = std::fopen(p.c_str(), "wb");
        const uint32_t frames = 22050;
        const uint32_t data = frames * 4;
        auto put = [f](uint32_t v, int n) {
            for (int i = 0; i < n; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
        };
        std::fwrite("RIFF", 1, 4, f);
        put(36 + data, 4);
        std::fwrite("WAVEfmt ", 1, 8, f);
        put(16, 4), put(1, 2), put(2, 2), put(22050, 4), put(88200, 4), put(4, 2), put(16, 2);
        std::fwrite("data", 1, 4, f);
        put(data, 4);
        for (uint32_t i = 0; i < frames; ++i) {
            const auto s = static_cast<int16_t>(16000 * std::sin(2 * M_PI * 440 * i / 22050.0));
            put(static_cast<uint16_t>(s), 2), put(static_cast<uint16_t>(s), 2);
        }
        std::fclose(f);
        std::atexit([] { std::remove(tone_file().c_str()); });
        return p;
    }();
    return path;
}

// Set by the mixer's post-mix hook when a mixed buffer holds sound.
std::atomic<bool> heard{false};
void listen(void*, Uint8* stream, int length) {
    for (int i = 0; i < length; ++i) {
        if (stream[i] != 0) {
            heard.store(true);
            return;
        }
    }
}

void prepare() {
    error_state.error_number = 0;
    sound_init();
    sound_reset_for_tests();
    Mix_SetPostMix(listen, nullptr);
}

double wait_heard_ms(std::chrono::steady_clock::time_point start) {
    while (!heard.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Open a file as a sample handle and play it, until the mixer's output holds sound.
void BM_OpenToFirstSound(benchmark::State& state) {
    prepare();
    for (auto _ : state) {
        heard.store(false);
        const auto start = std::chrono::steady_clock::now();
        const uint32_t h = sound_open_c(tone_file().c_str(), "SYNC");
        sound_play(h);
        state.SetIterationTime(wait_heard_ms(start) / 1000.0);
        sound_stop(h);
        sound_close(h);
    }
}
BENCHMARK(BM_OpenToFirstSound)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// Baseline: the same with a chunk decoded beforehand (the mixer's own buffer latency).
void BM_PreloadedChunkToFirstSoundBaseline(benchmark::State& state) {
    prepare();
    Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromFile(tone_file().c_str(), "rb"), 1);
    for (auto _ : state) {
        heard.store(false);
        const auto start = std::chrono::steady_clock::now();
        Mix_PlayChannel(200, chunk, 0);
        state.SetIterationTime(wait_heard_ms(start) / 1000.0);
        Mix_HaltChannel(200);
    }
    Mix_FreeChunk(chunk);
}
BENCHMARK(BM_PreloadedChunkToFirstSoundBaseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// Heap bytes in use, in kilobytes: unlike the resident size it does not depend on what an
// earlier benchmark left free for reuse.
long heap_kb() { return static_cast<long>(mallinfo2().uordblks / 1024); }

// Heap memory added by 100 open one-second sample handles.
void BM_Memory100OneSecondHandles(benchmark::State& state) {
    prepare();
    double added_kb = 0;
    for (auto _ : state) {
        const long before = heap_kb();
        uint32_t handles[100];
        for (uint32_t& h : handles) h = sound_open_c(tone_file().c_str(), "SYNC,LEN");
        added_kb = static_cast<double>(heap_kb() - before);
        state.PauseTiming();
        for (uint32_t h : handles) sound_close(h);
        state.ResumeTiming();
    }
    state.counters["added_MB"] = added_kb / 1024.0;
    state.counters["MB_per_handle"] = added_kb / 1024.0 / 100.0;
}
BENCHMARK(BM_Memory100OneSecondHandles)->Unit(benchmark::kMillisecond)->Iterations(3);

// Baseline: 100 vectors holding one second of samples each.
void BM_Memory100VectorsBaseline(benchmark::State& state) {
    double added_kb = 0;
    for (auto _ : state) {
        const long before = heap_kb();
        std::vector<std::vector<uint8_t>> buffers(100);
        for (auto& b : buffers) b.assign(88200, 1);
        added_kb = static_cast<double>(heap_kb() - before);
        benchmark::DoNotOptimize(buffers.data());
    }
    state.counters["added_MB"] = added_kb / 1024.0;
    state.counters["MB_per_handle"] = added_kb / 1024.0 / 100.0;
}
BENCHMARK(BM_Memory100VectorsBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Two seconds of streaming raw samples at 22,050 frames per second, written in 10 ms
// batches as a program keeping pace would: the whole process's CPU as a share of a core.
void run_streaming(benchmark::State& state, bool stream) {
    prepare();
    double share = 0;
    for (auto _ : state) {
        const double cpu_before = process_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        int written = 0;
        double phase = 0;
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const int due = static_cast<int>(elapsed * 22050) + 8192;  // keep about 0.37 s ahead
            for (; written < due; ++written) {
                phase += 2 * M_PI * 440 / 22050;
                if (stream) sound_raw_sample(0.5 * std::sin(phase), 0, false);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        share = (process_cpu_seconds() - cpu_before) / wall * 100.0;
        state.SetIterationTime(wall);
    }
    state.counters["cpu_percent_of_a_core"] = share;
    sound_reset_for_tests();
}
void BM_StreamRawSamples22050(benchmark::State& state) { run_streaming(state, true); }
void BM_IdleDeviceBaseline(benchmark::State& state) { run_streaming(state, false); }
BENCHMARK(BM_StreamRawSamples22050)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_IdleDeviceBaseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// Ring writes against memcpy of the same bytes (1 s of frames, drained between rounds).
void no_lock() {}
void BM_RingPushOneSecond(benchmark::State& state) {
    RawSampleRing ring({no_lock, no_lock});
    std::vector<uint8_t> out(88200);
    for (auto _ : state) {
        for (int i = 0; i < 22050; ++i) ring.push_frame(static_cast<int16_t>(i), static_cast<int16_t>(-i));
        bool ran_dry = false;
        ring.read(out.data(), out.size(), ran_dry);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t{88200} * state.iterations());
}
BENCHMARK(BM_RingPushOneSecond)->Unit(benchmark::kMicrosecond);

void BM_MemcpyOneSecondBaseline(benchmark::State& state) {
    std::vector<uint8_t> from(88200, 1);
    std::vector<uint8_t> to(88200);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t{88200} * state.iterations());
}
BENCHMARK(BM_MemcpyOneSecondBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
