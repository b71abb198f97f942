// Shared fixture for the file tests: a fresh temporary folder as the current directory,
// BASIC strings made from C++ text, and small file helpers.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <list>
#include <sstream>
#include <string>

#include "errors/errors.h"
#include "strings/strings.h"

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        error_state.error_number = 0;
        char pattern[] = "/tmp/files_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        previous_ = here;
        ASSERT_EQ(chdir(folder_.c_str()), 0);
    }
    void TearDown() override {
        error_state.error_number = 0;
        ASSERT_EQ(chdir(previous_.c_str()), 0);
        std::string command = "chmod -R u+rwx '" + folder_ + "' 2>/dev/null; rm -rf '" + folder_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // A BASIC string holding text's bytes, alive until the test ends.
    const BasicString* basic(std::string text) {
        texts_.push_back(std::move(text));
        BasicString s{};
        s.text = reinterpret_cast<uint8_t*>(texts_.back().data());
        s.length = static_cast<int32_t>(texts_.back().size());
        strings_.push_back(s);
        return &strings_.back();
    }

    static void write_file(const std::string& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static bool exists(const std::string& path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }
    static bool is_directory(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    static void make_directory(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0777), 0) << path; }

    // The error the statement raised (0 for none), clearing it for the next one.
    static uint32_t take_error() {
        const uint32_t n = error_state.error_number;
        error_state.error_number = 0;
        return n;
    }

    std::string folder_;
    std::string previous_;
    std::list<std::string> texts_;
    std::list<BasicString> strings_;
};
