// Speed of PRINT USING against snprintf("%.2f") and of UCASE$/MID$/INSTR on 1 MB strings
// against std::string; prints each measured/baseline ratio after the runs.
#include <benchmark/benchmark.h>

#include "ratio_reporter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "strings/strings.h"

namespace {

// Runs string_engine_init at most once per process, as both the engine benchmarks and
// count_differences (called from Finalize after all runs) need the engine ready.
void engine_ready() {
    static bool ready = false;
    if (!ready) {
        string_engine_init();
        ready = true;
    }
}

// Each iteration of the PRINT USING benchmarks formats all 100,000 values, so SetItemsProcessed
// multiplies iterations by this count to report values per second.
constexpr int kValueCount = 100000;

const std::vector<double>& values() {
    // Built on first call and kept, with fixed seed 1212, so the engine benchmark, the snprintf
    // baseline and count_differences all format the same list on every run.
    static const std::vector<double> list = [] {
        std::mt19937_64 random(1212);
        // Values below 999,999 keep the integer part within the six digit places of "###,###.##".
        std::uniform_real_distribution<double> range(0.0, 999999.0);
        std::vector<double> v(kValueCount);
        for (double& x : v) x = range(random);
        return v;
    }();
    return list;
}

// ---------------------------------------------------------------- PRINT USING

void print_using_engine(benchmark::State& state) {
    engine_ready();
    // Temporaries made after this mark, including the template made temporary below, are released
    // once at the end of the benchmark, not every iteration.
    const int32_t mark = string_temporary_mark();
    static const char kTemplate[] = "###,###.##";
    BasicString* templ = string_new_literal(kTemplate, sizeof kTemplate - 1);
    string_make_temporary(templ);
    for (auto _ : state) {
        for (double v : values()) {
            // A fresh output is created and freed for every value, so its allocation is timed
            // together with the formatting.
            BasicString* output = string_new(0, false);
            print_using_double(templ, v, 0, output);
            benchmark::DoNotOptimize(output->text);
            string_free(output);
        }
    }
    string_release_temporaries(mark, 0);
    state.SetItemsProcessed(state.iterations() * kValueCount);
}

void print_using_snprintf(benchmark::State& state) {
    char buffer[64];
    for (auto _ : state) {
        for (double v : values()) {
            const int n = std::snprintf(buffer, sizeof buffer, "%.2f", v);
            benchmark::DoNotOptimize(buffer);
            benchmark::DoNotOptimize(n);
        }
    }
    state.SetItemsProcessed(state.iterations() * kValueCount);
}

// Where the two formats mean the same text (leading spaces and commas aside, and no
// exact halfway value among the inputs), the bytes must agree.
int count_differences() {
    engine_ready();
    const int32_t mark = string_temporary_mark();
    BasicString* templ = string_new_from_c("###,###.##");
    int differences = 0;
    char buffer[64];
    for (double v : values()) {
        BasicString* output = string_new(0, false);
        print_using_double(templ, v, 0, output);
        std::string ours(reinterpret_cast<char*>(output->text), static_cast<size_t>(output->length));
        string_free(output);
        // %.2f prints no commas or padding, so both are stripped before comparing: a text such as
        // "  1,234.50" becomes "1234.50", the same as snprintf gives for 1234.5.
        ours.erase(std::remove(ours.begin(), ours.end(), ','), ours.end());
        ours.erase(0, ours.find_first_not_of(' '));
        std::snprintf(buffer, sizeof buffer, "%.2f", v);
        // A mismatch is only counted; the total is printed by StringFunctionsReporter::Finalize.
        if (ours != buffer) ++differences;
    }
    string_release_temporaries(mark, 0);
    return differences;
}

// ---------------------------------------------------------------- 1 MB strings

constexpr int32_t kMegabyte = 1 << 20;

const std::string& megabyte_text() {
    // Seed 77 makes the same megabyte on every run; it is built once and shared by the std::string
    // baselines and megabyte_variable.
    static const std::string text = [] {
        std::string s(kMegabyte, ' ');
        std::mt19937 random(77);
        const char alphabet[] = "abcdefghij klmnopqrstuvwxyz ABCDEFG";
        // sizeof alphabet - 1 is 35, leaving out the NUL, so random() % 35 picks only listed
        // characters; '#' is not among them, so "needle#" cannot occur by chance elsewhere.
        for (char& c : s) c = alphabet[random() % (sizeof alphabet - 1)];
        // The sought text appears once, near the end.
        std::memcpy(&s[kMegabyte - 100], "needle#", 7);
        return s;
    }();
    return text;
}

// Created once and never freed; each engine benchmark fetches it before taking its temporary mark,
// so the per-iteration releases never reach it.
BasicString* megabyte_variable() {
    engine_ready();
    static BasicString* variable = nullptr;
    if (variable == nullptr) {
        variable = string_new(0, false);
        const std::string& text = megabyte_text();
        string_assign(variable, string_new_literal(text.data(), kMegabyte));
    }
    return variable;
}

void ucase_engine(benchmark::State& state) {
    BasicString* variable = megabyte_variable();
    const int32_t mark = string_temporary_mark();
    for (auto _ : state) {
        BasicString* upper = string_upper(variable);
        benchmark::DoNotOptimize(upper->text);
        // Releasing to the mark after each call frees the 1 MB upper-case result, so results do
        // not pile up across iterations.
        string_release_temporaries(mark, 0);
    }
    state.SetBytesProcessed(state.iterations() * kMegabyte);
}

void ucase_std_string(benchmark::State& state) {
    const std::string& text = megabyte_text();
    for (auto _ : state) {
        std::string upper = text;
        for (char& c : upper) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        }
        benchmark::DoNotOptimize(upper.data());
    }
    state.SetBytesProcessed(state.iterations() * kMegabyte);
}

void mid_engine(benchmark::State& state) {
    BasicString* variable = megabyte_variable();
    const int32_t mark = string_temporary_mark();
    for (auto _ : state) {
        // MID$ start 1000 is 1-based and matches substr(999, …) in the baseline; both take 524,288
        // bytes, which is why bytes processed counts kMegabyte / 2.
        BasicString* part = string_mid(variable, 1000, kMegabyte / 2, 1);
        benchmark::DoNotOptimize(part->text);
        string_release_temporaries(mark, 0);
    }
    state.SetBytesProcessed(state.iterations() * kMegabyte / 2);
}

void mid_std_string(benchmark::State& state) {
    const std::string& text = megabyte_text();
    for (auto _ : state) {
        std::string part = text.substr(999, kMegabyte / 2);
        benchmark::DoNotOptimize(part.data());
    }
    state.SetBytesProcessed(state.iterations() * kMegabyte / 2);
}

void instr_engine(benchmark::State& state) {
    BasicString* variable = megabyte_variable();
    static const char kNeedle[] = "needle#";
    BasicString* needle = string_new(0, false);
    // The needle is assigned once before the loop and freed with string_free after it, so the loop
    // times only the search.
    string_assign(needle, string_new_literal(kNeedle, sizeof kNeedle - 1));
    int32_t found = 0;
    for (auto _ : state) {
        found = string_instr(1, variable, needle, 0);
        benchmark::DoNotOptimize(found);
    }
    // The needle sits at 0-based offset kMegabyte - 100 = 1,048,476, so INSTR's 1-based answer
    // must be 1,048,477. A wrong position marks the run as an error, and RatioReporter skips error
    // runs, leaving this pair out of the ratios.
    if (found != kMegabyte - 99) state.SkipWithError("INSTR found the wrong position");
    string_free(needle);
    state.SetBytesProcessed(state.iterations() * kMegabyte);
}

void instr_std_string(benchmark::State& state) {
    const std::string& text = megabyte_text();
    const std::string needle = "needle#";
    size_t found = 0;
    for (auto _ : state) {
        found = text.find(needle);
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(state.iterations() * kMegabyte);
}

// These names are the keys the reporter's pairs look up; units only change the console display, as
// RatioReporter converts every time to seconds.
BENCHMARK(print_using_engine)->Name("print_using/engine")->Unit(benchmark::kMillisecond);
BENCHMARK(print_using_snprintf)->Name("print_using/snprintf_2f")->Unit(benchmark::kMillisecond);
BENCHMARK(ucase_engine)->Name("ucase_1mb/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(ucase_std_string)->Name("ucase_1mb/std_string")->Unit(benchmark::kMicrosecond);
BENCHMARK(mid_engine)->Name("mid_1mb/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(mid_std_string)->Name("mid_1mb/std_string")->Unit(benchmark::kMicrosecond);
BENCHMARK(instr_engine)->Name("instr_1mb/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(instr_std_string)->Name("instr_1mb/std_string")->Unit(benchmark::kMicrosecond);

// The shared ratios, then how many PRINT USING texts differ from printf's.
class StringFunctionsReporter : public RatioReporter {
public:
    StringFunctionsReporter()
        : RatioReporter({
              {"print_using/engine", "print_using/snprintf_2f"},
              {"ucase_1mb/engine", "ucase_1mb/std_string"},
              {"mid_1mb/engine", "mid_1mb/std_string"},
              {"instr_1mb/engine", "instr_1mb/std_string"},
          }) {}
    void Finalize() override {
        RatioReporter::Finalize();
        // count_differences runs here, after every benchmark has finished, so its 100,000 formats
        // are never timed; "%%" prints a literal percent sign.
        std::printf("PRINT USING \"###,###.##\" texts differing from %%.2f (commas and padding aside): %d of %d\n",
                    count_differences(), kValueCount);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    StringFunctionsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
