// Creating many new files in one folder: OPEN ... FOR OUTPUT (and the DOS path lookup
// alone) against plain open(O_CREAT), 20,000 names in a fresh folder per run, three runs
// each (the medians are compared). Prints each measured/baseline ratio after the runs.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "errors/errors.h"
#include "files/files.h"
#include "platform/platform.h"
#include "strings/strings.h"

namespace {

// 20,000 files per folder per run.
constexpr int kFiles = 20000;

// A fresh, empty folder and the names of the files to make in it, as Linux writes them
// and as a DOS program does.
struct Folder {
    std::string path;
    // Entry i of both lists names the same file: i = 42 gives SAVE00042.DAT, after '/' in names
    // and after '\' in dos_names.
    std::vector<std::string> names, dos_names;
    Folder() {
        char pattern[] = "/tmp/bench_create.XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        path = pattern;
        names.reserve(kFiles);
        dos_names.reserve(kFiles);
        char name[32];
        for (int i = 0; i < kFiles; ++i) {
            std::snprintf(name, sizeof name, "SAVE%05d.DAT", i);
            names.push_back(path + "/" + name);
            dos_names.push_back(path + "\\" + name);
        }
    }
    // Copying is deleted because the destructor removes the folder, and two copies would remove it
    // twice.
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    // The shell's status is ignored.
    ~Folder() { [[maybe_unused]] int rc = std::system(("rm -rf '" + path + "'").c_str()); }
};

void plain_create(benchmark::State& state) {
    // One fresh folder per iteration, all made before timing starts and removed when the function
    // returns, so neither cost is timed. With Iterations(1), each repetition makes one.
    std::vector<Folder> folders(static_cast<size_t>(state.max_iterations));
    size_t run = 0;
    for (auto _ : state) {
        // run never exceeds max_iterations, the size of folders.
        Folder& folder = folders[run++];
        for (const std::string& name : folder.names) {
            const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0) state.SkipWithError("open failed");
            close(fd);
        }
    }
}

void dos_path_create(benchmark::State& state) {
    std::vector<Folder> folders(static_cast<size_t>(state.max_iterations));
    size_t run = 0;
    for (auto _ : state) {
        Folder& folder = folders[run++];
        for (const std::string& name : folder.dos_names) {
            // The same create as plain_create after platform_host_path turns the backslash name
            // into a host path, so the difference is the cost of that lookup.
            const int fd = open(platform_host_path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0) state.SkipWithError("open failed");
            close(fd);
        }
    }
}

void open_statement_create(benchmark::State& state) {
    // Started before the strings below are made.
    string_engine_init();
    std::vector<Folder> folders(static_cast<size_t>(state.max_iterations));
    size_t run = 0;
    for (auto _ : state) {
        Folder& folder = folders[run++];
        for (const std::string& name : folder.dos_names) {
            // A mark per file releases that file's name string once it is closed.
            const int32_t mark = string_temporary_mark();
            file_open(string_new_literal(name.data(), static_cast<int32_t>(name.size())), kFileModeOutput,
                      kFileAccessDefault, kFileLockDefault, 1, 0, 0);
            file_close(1);
            string_release_temporaries(mark, 0);
        }
        if (error_pending()) state.SkipWithError("OPEN failed");
    }
}

// Three repetitions of one iteration each, reporting only the aggregates across the repetitions.
BENCHMARK(plain_create)->Name("create/plain_open")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(dos_path_create)->Name("create/dos_path_open")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(open_statement_create)->Name("create/OPEN_statement")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // The names must match the run names exactly, suffix included, or the pair finds no result.
    return bench_main_with_ratios(argc, argv,
                                  {{"create/dos_path_open/iterations:1/repeats:3", "create/plain_open/iterations:1/repeats:3"},
                                   {"create/OPEN_statement/iterations:1/repeats:3", "create/plain_open/iterations:1/repeats:3"}});
}
