// Test fixture for the file statements: a fresh string engine, no open files and a
// private temporary folder whose files the tests check from outside the runtime.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "errors/errors.h"
#include "files/files.h"
#include "files/private/file_tables.h"
#include "strings/strings.h"

// Each test starts with the runtime's globals reset and gets its own folder; dir_ is empty until
// SetUp runs, so path() depends on it.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        string_engine_init();
        error_state.error_number = 0;
        // Closes files a previous test left open in the runtime's tables, so every file number is
        // free again.
        file_close_all_at_exit();
        // Memory-backed when the machine has it: the tests rewrite files thousands of times.
        char pattern[64];
        // mkdtemp replaces the six X characters in place; the 64-byte buffer holds either prefix
        // with room to spare.
        std::snprintf(pattern, sizeof pattern, "%s/files_test.XXXXXX", access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        error_state.error_number = 0;
        // Files are closed before the folder is removed, so no runtime handle points into a
        // deleted folder.
        file_close_all_at_exit();
        // The name comes from mkdtemp under a fixed prefix, so single quotes keep it one shell
        // word.
        std::string command = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    static BasicString* bstr(const std::string& bytes) {
        BasicString* s = string_new(static_cast<int32_t>(bytes.size()), true);
        // An empty string skips the copy, so its text pointer is never written.
        if (!bytes.empty()) std::memcpy(s->text, bytes.data(), bytes.size());
        return s;
    }
    static std::string text_of(const BasicString* s) {
        return s->length == 0 ? std::string() : std::string(reinterpret_cast<const char*>(s->text), static_cast<size_t>(s->length));
    }
    // A permanent string variable.
    static BasicString* variable() { return string_new(0, false); }

    static std::string read_file(const std::string& p) {
        // A file that cannot be opened reads as the empty string.
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void write_file(const std::string& p, const std::string& bytes) {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Names in the test folder without . and ..; a folder that cannot be opened gives an empty
    // set.
    std::set<std::string> listing() const {
        std::set<std::string> names;
        if (DIR* d = opendir(dir_.c_str())) {
            while (dirent* e = readdir(d)) {
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
            }
            closedir(d);
        }
        return names;
    }

    // Takes the pending error number and clears it.
    static uint32_t take_error() {
        const uint32_t n = error_state.error_number;
        error_state.error_number = 0;
        return n;
    }

    // Reorders to file_open's order (name, mode, access, lock, number, length, length given), with
    // the name taken inside the test folder.
    void open(const std::string& name, int32_t mode, int32_t n, int64_t length = 0, int32_t length_given = 0,
              int32_t access = kFileAccessDefault, int32_t lock = kFileLockDefault) {
        file_open(bstr(path(name)), mode, access, lock, n, length, length_given);
    }

    std::string dir_;
};
