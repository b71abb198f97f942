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
    // A pair names each side by its full run name ("framed/runtime/16/real_time") or by
    // its name and arguments alone ("framed/runtime/16", "random_records/runtime"), so
    // options such as Iterations or UseRealTime need not be spelt out.
    struct Pair {
        const char* measured;
        const char* baseline;
    };
    explicit RatioReporter(std::vector<Pair> pairs) : pairs_(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // With repetitions the median stands for the benchmark; the other aggregates
            // (mean, deviation, coefficient of variation) are not times of a run at all.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            if (run.error_occurred) continue;
            // Processor time, as the machine is shared and wall time is noisy; wall time
            // where the benchmark asked for it (work done by another process). Seconds,
            // so pairs measured in different units still compare.
            const bool real = run.run_name.time_type == "real_time";
            const double seconds = (real ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime()) /
                                   benchmark::GetTimeUnitMultiplier(run.time_unit);
            const std::string& function = run.run_name.function_name;
            times_s_[run.run_name.str()] = seconds;
            times_s_[run.run_name.args.empty() ? function : function + "/" + run.run_name.args] = seconds;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nratio (measured / baseline, below 1 is faster)\n");
        for (const Pair& pair : pairs_) {
            const auto measured = times_s_.find(pair.measured);
            const auto baseline = times_s_.find(pair.baseline);
            if (measured == times_s_.end() || baseline == times_s_.end()) continue;
            std::printf("  %-28s / %-28s %6.2f\n", pair.measured, pair.baseline, measured->second / baseline->second);
        }
    }

private:
    std::vector<Pair> pairs_;
    std::map<std::string, double> times_s_;
};

// main() for a benchmark program reporting the given ratios.
inline int bench_main_with_ratios(int argc, char** argv, std::vector<RatioReporter::Pair> pairs) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
