// Disk files on Linux in the shape the runtime's file layer expects of the system: opens
// with share restrictions other processes honour, positioned reads and writes that
// respect other openers' byte-range locks, byte-range locks, and Windows error numbers.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The system error numbers the file layer reasons about (Windows numbering, which the
// runtime's error tables are written in). platform_windows_error maps errno onto them.
inline constexpr uint32_t kWinErrorNone = 0;
inline constexpr uint32_t kWinErrorFileNotFound = 2;
inline constexpr uint32_t kWinErrorPathNotFound = 3;
inline constexpr uint32_t kWinErrorTooManyOpenFiles = 4;
inline constexpr uint32_t kWinErrorAccessDenied = 5;
inline constexpr uint32_t kWinErrorInvalidHandle = 6;
inline constexpr uint32_t kWinErrorInvalidDrive = 15;
inline constexpr uint32_t kWinErrorWriteProtect = 19;
inline constexpr uint32_t kWinErrorNotReady = 21;
inline constexpr uint32_t kWinErrorWriteFault = 29;
inline constexpr uint32_t kWinErrorReadFault = 30;
inline constexpr uint32_t kWinErrorSharingViolation = 32;
inline constexpr uint32_t kWinErrorLockViolation = 33;
inline constexpr uint32_t kWinErrorDiskFull = 112;
inline constexpr uint32_t kWinErrorFileTooLarge = 223;
inline constexpr uint32_t kWinErrorInvalidParameter = 87;
inline constexpr uint32_t kWinErrorFilenameTooLong = 206;
inline constexpr uint32_t kWinErrorGeneralFailure = 31;
inline constexpr uint32_t kWinErrorNotSameDevice = 17;
inline constexpr uint32_t kWinErrorFileExists = 80;
inline constexpr uint32_t kWinErrorDirNotEmpty = 145;

// What the failing call was doing; a few errno values mean different things for each.
enum class PlatformFileCall { open, read, write, other };

// The Windows error number standing for `errno_value` after a call of the given kind.
uint32_t platform_windows_error(int errno_value, PlatformFileCall call);

// One open disk file: the descriptor and what it may really do (a writer's descriptor
// also reads where the file allows it, for its share marks; a reader's only reads).
struct PlatformFile {
    int fd = -1;
    bool can_read = false;
    bool can_write = false;
    bool sequential = false;  // a pipe, FIFO or terminal: read and written in order, no locks
    uint64_t device = 0;      // which file it is: openers of one file share both numbers
    uint64_t inode = 0;
};

struct PlatformOpenRequest {
    bool read;          // the opener will read
    bool write;         // the opener will write
    bool deny_read;     // no other opener may read while this one is open
    bool deny_write;    // no other opener may write while this one is open
    bool create;        // create the file when it is missing
    bool truncate;      // empty an existing file once the share check passed and no
                        // other opener holds a lock on it
};

// Opens a disk file. Returns 0 and fills `file`, or a Windows error number (a share
// conflict with any other opener, in this process or another, is the sharing violation;
// so is a share check that cannot be made within a quarter of a second; emptying a file another
// opener holds a lock on is the lock violation). Directories are refused as access denied.
uint32_t platform_file_open(const char* path, const PlatformOpenRequest& request, PlatformFile& file);

// Closes the descriptor, releasing its share marks and locks.
void platform_file_close(PlatformFile& file);

// Positioned transfers; `done` receives the bytes moved. A range another opener holds a
// lock on is a lock violation (nothing of it is moved); a caller that already asked
// platform_file_readable_span may skip that check. The check asks the system only while
// another opener could hold a lock: an open takes a lease on the file where the system
// grants one, and while it holds (no other opener came since) no query is needed.
uint32_t platform_file_read(const PlatformFile& file, int64_t offset, void* buffer, int64_t count, int64_t& done,
                            bool check_locks = true);
uint32_t platform_file_write(const PlatformFile& file, int64_t offset, const void* data, int64_t count, int64_t& done);

// The number of bytes from `offset` (at most `count`) that no other opener's lock keeps
// this opener from reading; `count` when nothing is locked.
int64_t platform_file_readable_span(const PlatformFile& file, int64_t offset, int64_t count);

uint32_t platform_file_size(const PlatformFile& file, int64_t& size);

// Exclusive byte-range lock (a shared one when the descriptor can only read). A range
// another opener holds is a lock violation.
uint32_t platform_file_lock(const PlatformFile& file, int64_t start, int64_t length);
uint32_t platform_file_unlock(const PlatformFile& file, int64_t start, int64_t length);

// Offsets from here on are reserved for the share marks; a lock "to the end of the file"
// stops just before it.
inline constexpr int64_t kPlatformFileLockLimit = INT64_C(0x7FFFFFFFFFFFFF00);

// Deletes a file; returns 0 or a Windows error number.
uint32_t platform_file_delete(const char* path);

// Changes the process's working directory; returns 0 or a Windows error number.
uint32_t platform_change_directory(const char* path);

// Folders and names for the file-system statements (KILL, NAME, MKDIR, RMDIR). Those
// returning int give 0 or the errno of the failure.

// The names in a folder ("" is the current one), without "." and ".."; false when the
// folder cannot be read.
bool platform_directory_names(const char* path, std::vector<std::string>& names);

// What a name is, as the name itself (a link is not followed); false when it is missing.
struct PlatformFileIdentity {
    uint64_t device;
    uint64_t inode;
    bool directory;
};
bool platform_file_identity(const char* path, PlatformFileIdentity& identity);

// (device, inode) of every file some process holds a lock on, as the kernel lists them.
std::set<std::pair<uint64_t, uint64_t>> platform_locked_files();

// Renames without ever replacing an existing target; to another file system a regular
// file is copied and the original removed.
int platform_rename_no_replace(const char* from, const char* to);

int platform_make_directory(const char* path);
int platform_remove_directory(const char* path);
