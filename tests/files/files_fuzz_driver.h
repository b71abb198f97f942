// Drives the file reading paths with arbitrary bytes: INPUT #, LINE INPUT #, INPUT$ and
// EOF over a file of those bytes, READ over a DATA buffer of them, and the chaining
// hand-over read from a file of them. Every call must end in a value or an error.
// Shared by the randomised unit test and the libFuzzer target.
#pragma once

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "errors/errors.h"
#include "files/files.h"
#include "frame/frame.h"
#include "keyboard/keyboard.h"
#include "screen/screen.h"
#include "strings/data_read.h"
#include "strings/strings.h"

namespace files_fuzz {

// Aborting ends the process with a crash report in both the unit test and the libFuzzer target.
[[noreturn]] inline void violated(const char* what) {
    std::fprintf(stderr, "file invariant broken: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what) {
    if (!ok) violated(what);
}

// Reads the global error number and clears it, so the next statement starts with no error pending.
// A pending error would otherwise stop file statements, as the KILL test shows.
inline uint32_t take_error() {
    const uint32_t n = error_state.error_number;
    error_state.error_number = 0;
    return n;
}

// A private folder (memory-backed when possible) that every run works in.
inline const std::string& work_folder() {
    // This static runs once, on the first call. It makes the folder and initialises the string
    // engine, the image table and screen mode 0 before any run. /dev/shm is used when it is
    // writable, otherwise /tmp.
    static const std::string folder = [] {
        char pattern[64];
        std::snprintf(pattern, sizeof pattern, "%s/files_fuzz.XXXXXX", access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        if (mkdtemp(pattern) == nullptr) violated("no temporary folder");
        string_engine_init();
        image_table_init();
        screen_mode(0, 0, 0, kScreenPassedMode);
        return std::string(pattern);
    }();
    return folder;
}

inline void write_bytes(const std::string& path, const uint8_t* data, size_t size) {
    // Truncating makes each run replace what the previous run wrote.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// These counters carry on across runs. The tests compare them before and after their loops.
inline int64_t statements_run = 0;
inline int64_t hand_overs_taken = 0;

// Text input over a file holding the bytes.
inline void run_text(uint8_t seed, const uint8_t* data, size_t size) {
    const std::string path = work_folder() + "/text.txt";
    write_bytes(path, data, size);
    BasicString* name = string_new(static_cast<int32_t>(path.size()), true);
    std::memcpy(name->text, path.data(), path.size());
    file_open(name, kFileModeInput, kFileAccessDefault, kFileLockDefault, 1, 0, 0);
    check(take_error() == 0, "the file opens");
    BasicString* target = string_new(0, false);
    const uint32_t types[] = {16, 32, 8 | kInputTypeUnsigned, kInputTypeFloat | 32, kInputTypeFloat | 64};
    int32_t ends = 0;
    // The loop is capped at 4×size+8 statements, and it stops after the second error 62.
    for (int32_t i = 0; i < 4 * static_cast<int32_t>(size) + 8 && ends < 2; ++i) {
        // The result is taken as one-based, so 1 is subtracted to get an offset that is checked
        // against 0..size.
        const int64_t before = file_seek_position(1) - 1;
        // 5 and 8 share no factor, so each group of 8 steps runs each case once. With seed 0 the
        // order is 0,5,2,7,4,1,6,3, where 6 and 7 go to the default.
        switch ((seed + i * 5) % 8) {
        case 0:
            file_line_input(1, target);
            break;
        case 1:
            file_input_string(1, target);
            break;
        case 2:
            file_input_int64(1);
            break;
        case 3:
            file_input_uint64(1);
            break;
        case 4:
            file_input_chars((seed + i) % 5, 1);
            break;
        case 5:
            file_eof(1);
            break;
        default:
            file_input_number(1, types[(seed + i) % 5]);
            break;
        }
        ++statements_run;
        const uint32_t e = take_error();
        check(e == 0 || e == 62 || e == 6, "text input ends in a value, 62 or 6");
        const int64_t after = file_seek_position(1) - 1;
        check(after >= before && after <= static_cast<int64_t>(size), "the position moves forward inside the file");
        if (e == 62) ++ends;
    }
    // Closing files frees file number 1, so the next run can open it again.
    file_close_all_at_exit();
    string_free(target);
}

// READ over a DATA buffer of the bytes.
inline void run_data(uint8_t seed, const uint8_t* data, size_t size) {
    const int32_t length = static_cast<int32_t>(size);
    int32_t position = 0;
    BasicString* target = string_new(0, false);
    const uint32_t types[] = {16, 32, 64, 8 | kInputTypeUnsigned, kInputTypeFloat | 32, kInputTypeFloat | 64, 64 | kInputTypeUnsigned};
    for (int32_t i = 0; i < 2 * length + 4; ++i) {
        const int32_t before = position;
        // 3 divides 9, so one seed reaches only three kinds. Seed 0 gives 0, 3 and 6. Kinds 3 to 8
        // use types[kind % 7], which is indices 3, 4, 5, 6, 0 and 1.
        const int32_t kind = (seed + i * 3) % 9;
        if (kind == 0) data_read_string(data, position, length, target);
        else if (kind == 1) data_read_int64(data, position, length);
        else if (kind == 2) data_read_uint64(data, position, length);
        else data_read_number(data, position, length, types[kind % 7]);
        ++statements_run;
        const uint32_t e = take_error();
        check(e == 0 || e == 2 || e == 4 || e == 6, "READ ends in a value, 2, 4 or 6");
        check(position >= before && position <= length, "the position stays inside the buffer");
        // After 2 or 6 the position has not moved. Reading the item as a string steps past it, so
        // later steps reach new items.
        if ((e == 2 || e == 6)) {
            check(position == before, "a failing item is read again");
            data_read_string(data, position, length, target);  // a program would skip it so
            take_error();
        }
        // Error 4 ends this run's READ loop.
        if (e == 4) break;
    }
    string_free(target);
}

// The hand-over read from a file of the bytes.
inline void run_hand_over(const uint8_t* data, size_t size) {
    char previous[PATH_MAX];
    if (getcwd(previous, sizeof previous) == nullptr) violated("no working folder");
    // chain_receive finds the file by the relative name at the end of the command line, so the
    // work folder must be the current one.
    if (chdir(work_folder().c_str()) != 0) violated("cannot enter the work folder");
    write_bytes(work_folder() + "/chainFUZ.tmp", data, size);
    const char line[] = "arg (unique-tag:=/@*$+-)chainFUZ.tmp";
    command_line = string_new(static_cast<int32_t>(sizeof line - 1), false);
    std::memcpy(command_line->text, line, sizeof line - 1);
    chain_receive();
    ++statements_run;
    const uint32_t e = take_error();
    if (e == 0) ++hand_overs_taken;
    // 76: everything was taken but the folder it names is gone.
    check(e == 0 || e == 76 || command_line->length == static_cast<int32_t>(sizeof line - 1), "a refused hand-over keeps COMMAND$");
    // Number 1 being free means no file is left open after the hand-over.
    check(file_free_number() == 1, "the hand-over file is closed");
    if (chdir(previous) != 0) violated("cannot go back");
    unlink((work_folder() + "/chainFUZ.tmp").c_str());
    // A taken hand-over can change the screen mode. Mode 0 is set again so every run starts from
    // the same screen.
    if (e == 0 && image_record(page_table.entries[0])->mode != 0) screen_mode(0, 0, 0, kScreenPassedMode);
    take_error();
}

inline void run_one(const uint8_t* data, size_t size) {
    // The call makes sure the one-time setup in work_folder happens even for empty input.
    work_folder();
    if (size == 0) return;
    // Temporary strings made during the run are released back to this mark. Without that, they
    // would pile up over thousands of runs.
    const int32_t mark = string_temporary_mark();
    error_state.error_number = 0;
    const uint8_t selector = data[0];
    // The first byte picks the path with %3 and gives its quotient as the seed. For example, 7
    // goes to the READ path with seed 2.
    switch (selector % 3) {
    case 0:
        run_text(static_cast<uint8_t>(selector / 3), data + 1, size - 1);
        break;
    case 1:
        run_data(static_cast<uint8_t>(selector / 3), data + 1, size - 1);
        break;
    default:
        run_hand_over(data + 1, size - 1);
        break;
    }
    string_release_temporaries(mark, 0);
}

}  // namespace files_fuzz
