// Internals of the file area: the record table with its system handles, the number table
// and the helpers the statement sources share.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "files/files.h"
#include "platform/platform_files.h"

// The bytes a disk file's record holds between the program and the system. Read-ahead:
// text input reads the file in chunks and keeps what it has not consumed yet for the
// next statement; any write by this process to the same file drops it. Gathered output:
// the items of one PRINT # statement, written as one piece when the statement ends.
struct FileStream {
    std::unique_ptr<uint8_t[]> read;   // kFileReadAheadBytes, made on first use
    int64_t read_base = 0;             // file offset of read[0]
    int32_t read_filled = 0;
    int32_t read_chunk = 0;            // the next refill's size: grows while a file is read on
    std::unique_ptr<uint8_t[]> out;    // kFileGatherBytes, made on first use
    int64_t out_base = 0;              // file offset of out[0]
    int32_t out_filled = 0;
};
inline constexpr int32_t kFileReadAheadBytes = 65536;
inline constexpr int32_t kFileGatherBytes = 16384;

// Records with parallel arrays of system handles and streams, and a stack of released
// indexes (the most recently released index is reused first).
struct FileRecordTable {
    std::vector<FileRecord> records;
    std::vector<PlatformFile> handles;
    std::vector<FileStream> streams;
    std::vector<int32_t> released;
};
extern FileRecordTable file_record_table;

// Adds bytes to the output of the statement under way at the record's position, as
// file_os_write would write them; they reach the file at file_flush_output, before any
// other transfer, size, lock, open or close, and when the statement ends. A port, a
// piece too large to gather, or a failed allocation is written at once. A code as
// file_os_write gives (a failure to write earlier gathered bytes included).
int64_t file_os_gather(int32_t r, const void* data, int64_t count);

// The read-ahead of a disk file's record at `offset`: the bytes held from there (their
// count in `available`, 0 when none), or nullptr.
const uint8_t* file_read_ahead_at(int32_t r, int64_t offset, int64_t& available);
// Reads on from `offset` into the read-ahead, keeping what it holds from there, but only
// bytes no other opener has locked (one lock query per refill). The count now held from
// `offset` (0 at the end of the file) or a negative code: kFileOsPermission when the
// byte at `offset` is locked. Raises nothing.
int64_t file_read_ahead_fill(int32_t r, int64_t offset);
// True when the record's file cannot seek (a pipe, FIFO or terminal).
bool file_is_sequential(int32_t r);

// File numbers bound to record indexes. Only OPEN adds an entry, so looking a number up
// (EOF(2147483647) included) never allocates.
struct FileNumberTable {
    std::map<int32_t, int32_t> bound;
};
extern FileNumberTable file_number_table;

// The record index of an open file number, or -1 after raising error 52.
int32_t file_lookup(int32_t n);

// Releases a record: pushes its index, unbinds its number and closes its handle.
void file_release_record(int32_t r);
// Unbinds a file number and releases its record (nothing when the number is free).
void file_release_number(int32_t n);

// Error numbers the file statements raise besides the common ones of errors.h.
inline constexpr int32_t kErrorFileAlreadyOpen = 55;
inline constexpr int32_t kErrorBadRecordLength = 59;
inline constexpr int32_t kErrorDiskFull = 61;
inline constexpr int32_t kErrorInputPastEnd = 62;
inline constexpr int32_t kErrorBadRecordNumber = 63;
inline constexpr int32_t kErrorDeviceUnavailable = 68;
inline constexpr int32_t kErrorPermissionDenied = 70;
inline constexpr int32_t kErrorPathFileAccess = 75;
inline constexpr int32_t kErrorPathNotFound = 76;
inline constexpr int32_t kErrorFileInvalidHandle = 258;
