// Shared pieces of the SHELL tests: command strings, a private working folder, and
// looks at the processes this test binary has left behind.
#pragma once

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "errors/errors.h"
#include "shell/private/shell_rules.h"
#include "shell/shell.h"
#include "strings/strings.h"

// A descriptor over a byte string, as a translated program hands one to SHELL.
class CommandText {
public:
    explicit CommandText(std::string bytes) : bytes_(std::move(bytes)) {
        descriptor_.text = reinterpret_cast<uint8_t*>(bytes_.data());
        descriptor_.length = static_cast<int32_t>(bytes_.size());
    }
    const BasicString* get() const { return &descriptor_; }

private:
    std::string bytes_;
    BasicString descriptor_{};
};

inline int32_t run(const std::string& command, uint32_t options = kShellHide) {
    CommandText text(command);
    return shell_run(text.get(), options);
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

inline void write_file(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

inline bool exists(const std::string& path) {
    struct stat info{};
    return stat(path.c_str(), &info) == 0;
}

// Children of this process that have ended but were never reaped.
inline int zombie_children() {
    int zombies = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return 0;
    const std::string me = std::to_string(getpid());
    while (dirent* entry = readdir(proc)) {
        const std::string stat_text = read_file(std::string("/proc/") + entry->d_name + "/stat");
        const size_t close = stat_text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat_text.substr(close + 2));
        std::string state, parent;
        fields >> state >> parent;
        if (parent == me && state == "Z") ++zombies;
    }
    closedir(proc);
    return zombies;
}

// Processes whose command line contains every one of the given NUL-separated words.
inline int processes_running(const std::string& command_line) {
    int found = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return 0;
    while (dirent* entry = readdir(proc)) {
        const std::string line = read_file(std::string("/proc/") + entry->d_name + "/cmdline");
        const std::string stat_text = read_file(std::string("/proc/") + entry->d_name + "/stat");
        const size_t close = stat_text.rfind(')');
        const bool zombie = close != std::string::npos && stat_text.compare(close + 2, 1, "Z") == 0;
        if (!zombie && line.find(command_line) != std::string::npos) ++found;
    }
    closedir(proc);
    return found;
}

// Polls a condition for up to timeout_ms; a loaded machine may be slow, never wrong.
template <typename Condition>
bool eventually(Condition condition, int timeout_ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// Each test runs in a fresh folder of its own, with no desktop in reach, so shown forms
// use the runtime's own output and nothing is handed to a desktop opener.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        error_state.error_number = 0;
        shell_use_interpreter("/bin/sh");
        char folder[] = "/tmp/shell-test.XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        char* here = getcwd(nullptr, 0);
        previous_folder_ = here;
        free(here);
        ASSERT_EQ(chdir(folder_.c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(previous_folder_.c_str()), 0);
        std::system(("rm -rf '" + folder_ + "'").c_str());
        error_state.error_number = 0;
    }
    std::string path(const std::string& name) const { return folder_ + "/" + name; }

    std::string folder_;
    std::string previous_folder_;
};
