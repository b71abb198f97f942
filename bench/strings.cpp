// Speed of the string engine against std::string, and of number text against snprintf;
// prints each measured/baseline ratio after the runs. The peak-memory runs report their
// peaks as counters: growth of the peak resident size over the largest string.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "strings/number_text.h"
#include "strings/private/string_engine_state.h"
#include "strings/strings.h"

namespace {

// Alternating between these texts, 21 characters and a longer sentence, makes each assignment
// change the variable's length.
constexpr char kShort[] = "You are in a bedroom.";
constexpr char kLong[] = "A randomly drawn item of a randomly drawn colour lies on the floor beside the bed.";

void engine_ready() {
    static bool ready = false;
    if (!ready) {
        string_engine_init();
        ready = true;
    }
}

// ---------------------------------------------------------------- assignment

void assign_engine(benchmark::State& state) {
    engine_ready();
    // Releasing to this mark after each assignment keeps temporaries made in one iteration from
    // accumulating over the run.
    const int32_t mark = string_temporary_mark();
    BasicString* variable = string_new(0, false);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        const char* text = flip ? kShort : kLong;
        string_assign(variable, string_new_literal(text, static_cast<int32_t>(flip ? sizeof kShort - 1 : sizeof kLong - 1)));
        string_release_temporaries(mark, 0);
        benchmark::DoNotOptimize(variable->text);
    }
    string_free(variable);
}

void assign_std_string(benchmark::State& state) {
    std::string variable;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        variable.assign(flip ? kShort : kLong, flip ? sizeof kShort - 1 : sizeof kLong - 1);
        benchmark::DoNotOptimize(variable.data());
    }
}

// ---------------------------------------------------------------- concatenation

void concat_engine(benchmark::State& state) {
    engine_ready();
    const int32_t mark = string_temporary_mark();
    BasicString* name = string_new(0, false);
    string_assign(name, string_new_literal("lamp", 4));
    BasicString* line = string_new(0, false);
    for (auto _ : state) {
        // line$ = "You see a " + name$ + " here."
        string_assign(line, string_concat(string_concat(string_new_literal("You see a ", 10), name),
                                          string_new_literal(" here.", 6)));
        string_release_temporaries(mark, 0);
        benchmark::DoNotOptimize(line->text);
    }
    string_free(line);
    string_free(name);
}

void concat_std_string(benchmark::State& state) {
    const std::string name = "lamp";
    std::string line;
    for (auto _ : state) {
        line = std::string("You see a ") + name + " here.";
        benchmark::DoNotOptimize(line.data());
    }
}

// ---------------------------------------------------------------- per-statement release

void release_engine(benchmark::State& state) {
    engine_ready();
    const int32_t mark = string_temporary_mark();
    for (auto _ : state) {
        // Four intermediate values die at the end of the statement.
        for (int i = 0; i < 4; ++i) benchmark::DoNotOptimize(string_new(40, true)->text);
        // All four values are reclaimed by one release to the mark, against four separate
        // destructions in the baseline.
        string_release_temporaries(mark, 0);
    }
}

void release_std_string(benchmark::State& state) {
    for (auto _ : state) {
        std::string values[4];
        for (std::string& v : values) {
            // 40 characters exceed the inline short-string capacity of the common standard
            // libraries, so each resize allocates on the heap.
            v.resize(40);
            benchmark::DoNotOptimize(v.data());
        }
    }
}

// ---------------------------------------------------------------- peak memory

// A 10 MB string built by appends (a$ = a$ + chunk$, 64 KB at a time), run in a child
// process of its own so that its peak resident size is its alone. Reported: the peak
// growth at the end, and the worst ratio of the peak so far to the string's length over
// every length from 1 MB on (where the space last grew decides how bad it gets).
constexpr int32_t kChunkBytes = 64 * 1024;
constexpr int32_t kAppends = 160;  // 10,485,760 bytes in the end
// PeakWatch::note ignores shorter lengths, where dividing the peak growth by a small length gives
// ratios unrelated to the string: 2 MB of growth at 64 KB would read 32.
constexpr double kWorstFromBytes = 1048576;

// run_in_child fills the first two fields and the builder the last two; the struct holds only
// doubles, so it crosses the pipe as raw bytes.
struct PeakResult {
    double peak_growth_bytes;
    double worst_peak_per_length;
    double largest_space_bytes;
    double final_length;
};

// getrusage reports ru_maxrss in kilobytes on Linux: the highest resident size the process has
// reached so far, which never decreases.
long peak_rss_kb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Peak resident growth since `before_kb`, per byte of a string of `length` bytes.
struct PeakWatch {
    // Captured when the watch is constructed, inside the child before building begins, so later
    // differences count only the build's growth.
    long before_kb = peak_rss_kb();
    double worst = 0;
    void note(double length) {
        if (length < kWorstFromBytes) return;
        // At a length of 2,097,152 bytes with the peak grown by 6,144 KB, the ratio is 6144 × 1024
        // / 2097152 = 3.0; worst keeps the largest ratio seen.
        worst = std::max(worst, static_cast<double>(peak_rss_kb() - before_kb) * 1024.0 / length);
    }
};

template <class Build>
PeakResult run_in_child(Build build) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    // The child builds and reports while the parent only waits for its bytes, so the parent's own
    // peak resident size never includes the 10 MB string.
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        PeakWatch watch;
        PeakResult result = build(watch);
        result.peak_growth_bytes = static_cast<double>(peak_rss_kb() - watch.before_kb) * 1024.0;
        result.worst_peak_per_length = watch.worst;
        // _exit rather than exit, so the child does not run the inherited atexit handlers or flush
        // stdio buffers copied from the parent; a failed write exits with status 1.
        if (write(fds[1], &result, sizeof result) != static_cast<ssize_t>(sizeof result)) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    PeakResult result{};
    // A short read, from a child that failed or died before writing, leaves an all-zero result.
    if (read(fds[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result)) result = {};
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return result;
}

void report_peak(benchmark::State& state, const PeakResult& r) {
    state.counters["peak_MB"] = r.peak_growth_bytes / 1048576.0;
    state.counters["worst_peak_per_length"] = r.worst_peak_per_length;
    // Only the engine run sets largest_space_bytes, so the std::string run reports no such
    // counter; 16 MB of space for a 10 MB string would show 1.6.
    if (r.largest_space_bytes > 0) state.counters["largest_space_per_length"] = r.largest_space_bytes / r.final_length;
}

void append_peak_engine(benchmark::State& state) {
    for (auto _ : state) {
        const PeakResult r = run_in_child([](PeakWatch& watch) {
            string_engine_init();
            const std::string chunk(kChunkBytes, 'x');
            const int32_t mark = string_temporary_mark();
            BasicString* text = string_new(0, false);
            // Starts from the main space's size before any append and takes the maximum after each
            // release, so it records the largest the space became.
            size_t largest_space = string_engine.main.size;
            for (int32_t i = 0; i < kAppends; ++i) {
                // a$ = a$ + chunk$: concat builds a new string from text and the chunk, then
                // string_assign stores it into text.
                string_assign(text, string_concat(text, string_new_literal(chunk.data(), kChunkBytes)));
                string_release_temporaries(mark, 0);
                largest_space = std::max(largest_space, string_engine.main.size);
                watch.note(text->length);
            }
            return PeakResult{0, 0, static_cast<double>(largest_space), static_cast<double>(text->length)};
        });
        report_peak(state, r);
    }
}

void append_peak_std_string(benchmark::State& state) {
    for (auto _ : state) {
        const PeakResult r = run_in_child([](PeakWatch& watch) {
            const std::string chunk(kChunkBytes, 'x');
            std::string text;
            for (int32_t i = 0; i < kAppends; ++i) {
                // text + chunk builds a new string that is then moved into text, the same shape as
                // the engine's concatenation then assignment, rather than an in-place append.
                text = text + chunk;
                benchmark::DoNotOptimize(text.data());
                watch.note(static_cast<double>(text.size()));
            }
            return PeakResult{0, 0, 0, static_cast<double>(text.size())};
        });
        report_peak(state, r);
    }
}

// ---------------------------------------------------------------- number text

std::vector<double> number_samples() {
    // Fixed seed 7; the cases cycle with i % 4: whole numbers below 100,000, values below 1,000
    // with three decimals, reciprocals 1/1 to 1/1000, and values up to about 1e36.
    std::mt19937_64 random(7);
    std::vector<double> values;
    for (int i = 0; i < 1024; ++i) {
        switch (i % 4) {
        case 0: values.push_back(static_cast<double>(random() % 100000)); break;
        case 1: values.push_back(static_cast<double>(random() % 1000000) / 1000.0); break;
        case 2: values.push_back(1.0 / static_cast<double>(random() % 1000 + 1)); break;
        default: values.push_back(static_cast<double>(random() % 1000000) * 1e30); break;
        }
    }
    return values;
}

void number_text_double_engine(benchmark::State& state) {
    engine_ready();
    const std::vector<double> values = number_samples();
    const int32_t mark = string_temporary_mark();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(number_text_double(values[i++ & 1023])->text);
        string_release_temporaries(mark, 0);
    }
}

void number_text_single_engine(benchmark::State& state) {
    engine_ready();
    const std::vector<double> values = number_samples();
    // Even the largest samples, about 1e36, stay below float's maximum of about 3.4e38, so every
    // converted value is finite.
    std::vector<float> singles(values.begin(), values.end());
    const int32_t mark = string_temporary_mark();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(number_text_single(singles[i++ & 1023])->text);
        string_release_temporaries(mark, 0);
    }
}

void number_snprintf(benchmark::State& state) {
    const std::vector<double> values = number_samples();
    char buffer[40];
    size_t i = 0;
    for (auto _ : state) {
        // %.17g gives enough significant digits to reproduce any double exactly; ClobberMemory
        // makes the writes to buffer count as used.
        benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, "%.17g", values[i++ & 1023]));
        benchmark::ClobberMemory();
    }
}

BENCHMARK(assign_engine)->Name("assign/engine");
BENCHMARK(assign_std_string)->Name("assign/std_string");
BENCHMARK(concat_engine)->Name("concat/engine");
BENCHMARK(concat_std_string)->Name("concat/std_string");
BENCHMARK(release_engine)->Name("release/engine");
BENCHMARK(release_std_string)->Name("release/std_string");
BENCHMARK(number_text_double_engine)->Name("number_text_double/engine");
BENCHMARK(number_text_single_engine)->Name("number_text_single/engine");
BENCHMARK(number_snprintf)->Name("number/snprintf_17g");
// Each iteration forks a child to build 10 MB, so these run once; their time includes the fork and
// wait, and their results are the counters.
BENCHMARK(append_peak_engine)->Name("append_10MB_peak/engine")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(append_peak_std_string)->Name("append_10MB_peak/std_string")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Both number-text engines are compared with the same %.17g baseline; the peak-memory runs
    // have no pair, as their figures are counters.
    return bench_main_with_ratios(argc, argv,
                                  {
                                      {"assign/engine", "assign/std_string"},
                                      {"concat/engine", "concat/std_string"},
                                      {"release/engine", "release/std_string"},
                                      {"number_text_double/engine", "number/snprintf_17g"},
                                      {"number_text_single/engine", "number/snprintf_17g"},
                                  });
}
