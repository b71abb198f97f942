// Console reporter that prints measured/baseline ratios of benchmark pairs after the
// runs, so a run shows its goals against its own baselines.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Pair {
        const char* measured;
        const char* baseline;
    };
    explicit RatioReporter(std::vector<Pair> pairs) : pairs_(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Processor time: the machine is shared, so wall time is noisy. With repetitions
        // the median stands for the benchmark.
        for (const Run& run : runs) {
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (aggregate && run.aggregate_name != "median") continue;
            times_ns_[run.run_name.str()] = run.GetAdjustedCPUTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nratio (measured / baseline, below 1 is faster)\n");
        for (const Pair& pair : pairs_) {
            const auto measured = times_ns_.find(pair.measured);
            const auto baseline = times_ns_.find(pair.baseline);
            if (measured == times_ns_.end() || baseline == times_ns_.end()) continue;
            std::printf("  %-28s / %-24s %6.2f\n", pair.measured, pair.baseline, measured->second / baseline->second);
        }
    }

private:
    std::vector<Pair> pairs_;
    std::map<std::string, double> times_ns_;
};

// main() for a benchmark program reporting the given ratios.
inline int bench_main_with_ratios(int argc, char** argv, std::vector<RatioReporter::Pair> pairs) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
