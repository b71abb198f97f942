// Speed of KILL's DOS wildcard matcher against the C library's fnmatch (case-folded)
// over the same names, and on a hostile pattern (300 stars) that would make a naive
// backtracking matcher run away. Prints the measured/baseline ratios after the runs.
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "files/private/wildcard.h"
#include "ratio_reporter.h"

namespace {

const std::vector<std::string>& names() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out;
        const char* extensions[] = {".txt", ".TXT", ".bas", ".dat", "", ".tar.gz"};
        for (int i = 0; i < 10000; ++i) {
            out.push_back("file" + std::to_string(i * 7919 % 100000) + extensions[i % 6]);
        }
        return out;
    }();
    return list;
}

const char* const kPatterns[] = {"*.txt", "FILE1*.T?T", "*1*2*.*"};

void matcher(benchmark::State& state) {
    std::vector<WildcardPattern> compiled;
    for (const char* p : kPatterns) compiled.push_back(file_wildcard_compile(p));
    for (auto _ : state) {
        int hits = 0;
        for (const WildcardPattern& p : compiled) {
            for (const std::string& name : names()) hits += file_wildcard_match(p, name);
        }
        benchmark::DoNotOptimize(hits);
    }
}

void fnmatch_baseline(benchmark::State& state) {
    for (auto _ : state) {
        int hits = 0;
        for (const char* p : kPatterns) {
            for (const std::string& name : names()) hits += fnmatch(p, name.c_str(), FNM_CASEFOLD) == 0;
        }
        benchmark::DoNotOptimize(hits);
    }
}

// 300 "*a" then "b" against 255 a's: every split of the name is a way to try.
std::string hostile_pattern() {
    std::string p;
    for (int i = 0; i < 300; ++i) p += "*a";
    return p + "b";
}

void matcher_hostile(benchmark::State& state) {
    const WildcardPattern p = file_wildcard_compile(hostile_pattern());
    const std::string name(255, 'a');
    for (auto _ : state) benchmark::DoNotOptimize(file_wildcard_match(p, name));
}

void fnmatch_hostile(benchmark::State& state) {
    const std::string p = hostile_pattern();
    const std::string name(255, 'a');
    for (auto _ : state) benchmark::DoNotOptimize(fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD));
}

BENCHMARK(matcher)->Name("wildcard/matcher")->Unit(benchmark::kMillisecond);
BENCHMARK(fnmatch_baseline)->Name("wildcard/fnmatch")->Unit(benchmark::kMillisecond);
BENCHMARK(matcher_hostile)->Name("wildcard_hostile/matcher")->Unit(benchmark::kMillisecond);
BENCHMARK(fnmatch_hostile)->Name("wildcard_hostile/fnmatch")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench_main_with_ratios(argc, argv,
                                  {{"wildcard/matcher", "wildcard/fnmatch"},
                                   {"wildcard_hostile/matcher", "wildcard_hostile/fnmatch"}});
}
