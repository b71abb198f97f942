// Internals of the file area: the record table with its system handles, the number table
// and the helpers the statement sources share.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "files/files.h"
#include "platform/platform_files.h"

// Records with a parallel array of system handles and a stack of released indexes (the
// most recently released index is reused first).
struct FileRecordTable {
    std::vector<FileRecord> records;
    std::vector<PlatformFile> handles;
    std::vector<int32_t> released;
};
extern FileRecordTable file_record_table;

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
inline constexpr int32_t kErrorInputPastEnd = 62;
inline constexpr int32_t kErrorBadRecordNumber = 63;
inline constexpr int32_t kErrorDeviceUnavailable = 68;
inline constexpr int32_t kErrorPermissionDenied = 70;
inline constexpr int32_t kErrorPathFileAccess = 75;
inline constexpr int32_t kErrorPathNotFound = 76;
inline constexpr int32_t kErrorFileInvalidHandle = 258;
