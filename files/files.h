// Files: the file-system statements (KILL, NAME, CHDIR, MKDIR, RMDIR) and serial ports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "strings/strings.h"

// File-system statements. Each does nothing while an error is pending and reports a
// failure with error_raise. Names are DOS-style paths (see platform_host_path).
void file_kill(const BasicString* spec);                          // KILL spec
void file_rename(const BasicString* old_name, const BasicString* new_name);  // NAME old AS new
void file_chdir(const BasicString* path);                         // CHDIR path
void file_mkdir(const BasicString* path);                         // MKDIR path
void file_rmdir(const BasicString* path);                         // RMDIR path

// Parity letters of a serial option string.
enum class SerialParity : uint8_t { none = 0, even = 1, odd = 2, space = 3, mark = 4, pe = 5 };

// The settings a "COMn:options" name yields.
struct SerialSettings {
    uint8_t port;        // 1 ... 255 (0 = disk file)
    uint32_t baud;
    SerialParity parity;
    uint8_t data_bits;   // 5 ... 8
    uint8_t stop_bits;   // 10 (1), 15 (1.5), 20 (2)
    uint8_t text_mode;   // 0 BIN, 1 ASC
    uint8_t line_feed;   // LF, kept only with ASC
    uint8_t no_rts;      // RS
    uint32_t cd_ms;
    uint32_t cs_ms;      // write timeout
    uint32_t ds_ms;      // read timeout
    uint32_t op_ms;
};

enum class SerialNameKind { disk_file, bad_name, port };

// Recognises a serial device name (without a terminating zero byte) and parses its
// options. port: settings holds every field, defaults filled in; bad_name: a "COM"
// name with a bad port number or bad options; disk_file: an ordinary file name.
SerialNameKind file_serial_parse(const uint8_t* name, size_t length, SerialSettings* settings);
