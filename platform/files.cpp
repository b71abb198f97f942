// Disk files on Linux: opens with share restrictions, positioned transfers that respect
// other openers' locks, byte-range locks through open-file-description locks, and the
// errno to Windows error number table.
#include "platform/platform_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// errno values and the Windows error number each one stands for. The runtime's file
// layer is written against the Windows numbers; everything not listed is "other".
//   ENOENT            2  file not found (3, path not found, when a folder of the path is missing)
//   ENOTDIR           3  path not found (a folder of the path is a file)
//   EMFILE, ENFILE    4  too many open files
//   EACCES, EPERM     5  access denied (33, lock violation, for a byte-range lock)
//   EISDIR            5  access denied (the name is a folder)
//   EBADF             6  invalid handle
//   ENODEV, ENXIO    15  invalid drive
//   EROFS            19  write protected
//   ENOMEDIUM        21  not ready
//   EIO              29  write fault after a write, 30 read fault otherwise
//   ETXTBSY          32  sharing violation
//   EAGAIN, EDEADLK  33  lock violation
//   EINVAL           87  invalid parameter
//   ENOSPC, EDQUOT  112  disk full
//   EFBIG           112  disk full (beyond the largest file the system allows)
//   ENAMETOOLONG    206  file name too long
//   EXDEV            17  not the same device (a rename across file systems)
//   EEXIST           80  the file exists
//   ENOTEMPTY       145  the folder is not empty
//   EBUSY            32  sharing violation (a folder or device in use)
struct ErrnoMapping {
    int errno_value;
    uint32_t windows_error;
};
constexpr ErrnoMapping kErrnoTable[] = {
    {ENOENT, kWinErrorFileNotFound},     {ENOTDIR, kWinErrorPathNotFound},
    {EMFILE, kWinErrorTooManyOpenFiles}, {ENFILE, kWinErrorTooManyOpenFiles},
    {EACCES, kWinErrorAccessDenied},     {EPERM, kWinErrorAccessDenied},
    {EISDIR, kWinErrorAccessDenied},     {EBADF, kWinErrorInvalidHandle},
    {ENODEV, kWinErrorInvalidDrive},     {ENXIO, kWinErrorInvalidDrive},
    {EROFS, kWinErrorWriteProtect},      {ENOMEDIUM, kWinErrorNotReady},
    {ETXTBSY, kWinErrorSharingViolation}, {EAGAIN, kWinErrorLockViolation},
    {EDEADLK, kWinErrorLockViolation},   {EINVAL, kWinErrorInvalidParameter},
    {ENOSPC, kWinErrorDiskFull},         {EDQUOT, kWinErrorDiskFull},
    {EFBIG, kWinErrorDiskFull},          {ENAMETOOLONG, kWinErrorFilenameTooLong},
    {EXDEV, kWinErrorNotSameDevice},     {EEXIST, kWinErrorFileExists},
    {ENOTEMPTY, kWinErrorDirNotEmpty},   {EBUSY, kWinErrorSharingViolation},
};

// Share marks: every opener holds a shared lock on the mark bytes that describe it, far
// beyond any data, and looks for other openers' marks before it joins.
enum ShareMark : int64_t { kMarkReader = 0, kMarkWriter = 1, kMarkDeniesRead = 2, kMarkDeniesWrite = 3 };

struct flock range_of(short type, int64_t start, int64_t length) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    lock.l_pid = 0;  // required by open-file-description locks
    return lock;
}

// True when another opener holds a lock that conflicts with `type` on the range.
bool range_conflicts(int fd, short type, int64_t start, int64_t length, int64_t* conflict_start = nullptr) {
    struct flock lock = range_of(type, start, length);
    if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
    if (lock.l_type == F_UNLCK) return false;
    if (conflict_start != nullptr) *conflict_start = lock.l_start;
    return true;
}

bool mark_taken_by_other(int fd, ShareMark mark) {
    return range_conflicts(fd, F_WRLCK, kPlatformFileLockLimit + mark, 1);
}

void mark_hold(int fd, ShareMark mark) {
    struct flock lock = range_of(F_RDLCK, kPlatformFileLockLimit + mark, 1);
    (void)fcntl(fd, F_OFD_SETLK, &lock);
}

// A missing name is "file not found" only when its folder exists.
uint32_t missing_name_error(const char* path) {
    const std::string name(path);
    const size_t slash = name.find_last_of('/');
    if (slash == std::string::npos) return kWinErrorFileNotFound;
    const std::string folder = slash == 0 ? "/" : name.substr(0, slash);
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return kWinErrorPathNotFound;
    return kWinErrorFileNotFound;
}

int open_flags(bool read, bool write) {
    if (read && write) return O_RDWR;
    return write ? O_WRONLY : O_RDONLY;
}

// The byte span of a transfer, kept below the share marks.
int64_t clamp_length(int64_t offset, int64_t count) {
    if (offset >= kPlatformFileLockLimit) return 0;
    return count > kPlatformFileLockLimit - offset ? kPlatformFileLockLimit - offset : count;
}

}  // namespace

uint32_t platform_windows_error(int errno_value, PlatformFileCall call) {
    if (errno_value == EIO) return call == PlatformFileCall::write ? kWinErrorWriteFault : kWinErrorReadFault;
    for (const ErrnoMapping& m : kErrnoTable) {
        if (m.errno_value == errno_value) return m.windows_error;
    }
    return kWinErrorGeneralFailure;
}

uint32_t platform_file_open(const char* path, const PlatformOpenRequest& request, PlatformFile& file) {
    file = PlatformFile{};
    const int common = O_CLOEXEC | O_NOCTTY | (request.create ? O_CREAT : 0);
    // Read and write where the file allows it: locks of either kind then work whatever
    // the program asked for. The program's own access is enforced by the layer above.
    int fd = open(path, O_RDWR | common, 0666);
    bool can_read = true, can_write = true;
    if (fd < 0 && !(request.read && request.write) && errno != ENOENT && errno != ENOTDIR &&
        errno != ENAMETOOLONG) {
        fd = open(path, open_flags(request.read, request.write) | common, 0666);
        can_read = request.read;
        can_write = request.write;
    }
    if (fd < 0) {
        const int e = errno;
        if (e == ENOENT) return missing_name_error(path);
        return platform_windows_error(e, PlatformFileCall::open);
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        return kWinErrorAccessDenied;
    }

    // The share check and the marks are one step for every opener of the file.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    const bool conflict = (request.read && mark_taken_by_other(fd, kMarkDeniesRead)) ||
                          (request.write && mark_taken_by_other(fd, kMarkDeniesWrite)) ||
                          (request.deny_read && mark_taken_by_other(fd, kMarkReader)) ||
                          (request.deny_write && mark_taken_by_other(fd, kMarkWriter));
    if (conflict) {
        flock(fd, LOCK_UN);
        close(fd);
        return kWinErrorSharingViolation;
    }
    // Shared marks need a descriptor that can read; one that can only write (a file
    // whose permissions allow nothing else) joins without marks.
    if (can_read) {
        if (request.read) mark_hold(fd, kMarkReader);
        if (request.write) mark_hold(fd, kMarkWriter);
        if (request.deny_read) mark_hold(fd, kMarkDeniesRead);
        if (request.deny_write) mark_hold(fd, kMarkDeniesWrite);
    }
    if (request.truncate && info.st_size > 0 && ftruncate(fd, 0) != 0) {
        const int e = errno;
        flock(fd, LOCK_UN);
        close(fd);
        return platform_windows_error(e, PlatformFileCall::open);
    }
    flock(fd, LOCK_UN);
    file.fd = fd;
    file.can_read = can_read;
    file.can_write = can_write;
    return kWinErrorNone;
}

void platform_file_close(PlatformFile& file) {
    if (file.fd >= 0) close(file.fd);
    file = PlatformFile{};
}

uint32_t platform_file_read(const PlatformFile& file, int64_t offset, void* buffer, int64_t count, int64_t& done,
                            bool check_locks) {
    done = 0;
    if (file.fd < 0 || offset < 0 || count < 0) return kWinErrorInvalidParameter;
    const int64_t span = clamp_length(offset, count);
    if (check_locks && span > 0 && range_conflicts(file.fd, F_RDLCK, offset, span)) return kWinErrorLockViolation;
    auto* out = static_cast<uint8_t*>(buffer);
    while (done < count) {
        const ssize_t got = pread(file.fd, out + done, static_cast<size_t>(count - done), offset + done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return platform_windows_error(errno, PlatformFileCall::read);
        }
        if (got == 0) break;
        done += got;
    }
    return kWinErrorNone;
}

uint32_t platform_file_write(const PlatformFile& file, int64_t offset, const void* data, int64_t count, int64_t& done) {
    done = 0;
    if (file.fd < 0 || offset < 0 || count < 0) return kWinErrorInvalidParameter;
    const int64_t span = clamp_length(offset, count);
    if (span > 0 && range_conflicts(file.fd, F_WRLCK, offset, span)) return kWinErrorLockViolation;
    const auto* in = static_cast<const uint8_t*>(data);
    while (done < count) {
        const ssize_t put = pwrite(file.fd, in + done, static_cast<size_t>(count - done), offset + done);
        if (put < 0) {
            if (errno == EINTR) continue;
            return platform_windows_error(errno, PlatformFileCall::write);
        }
        if (put == 0) break;
        done += put;
    }
    return kWinErrorNone;
}

int64_t platform_file_readable_span(const PlatformFile& file, int64_t offset, int64_t count) {
    if (file.fd < 0 || offset < 0 || count <= 0) return 0;
    int64_t span = clamp_length(offset, count);
    int64_t conflict = 0;
    // The system names one conflicting lock, not necessarily the first: narrow until none.
    while (span > 0 && range_conflicts(file.fd, F_RDLCK, offset, span, &conflict)) {
        span = conflict > offset ? conflict - offset : 0;
    }
    return span == clamp_length(offset, count) ? count : span;
}

uint32_t platform_file_size(const PlatformFile& file, int64_t& size) {
    size = 0;
    struct stat info {};
    if (file.fd < 0 || fstat(file.fd, &info) != 0) return platform_windows_error(errno, PlatformFileCall::other);
    size = info.st_size;
    return kWinErrorNone;
}

namespace {

uint32_t lock_call(const PlatformFile& file, short type, int64_t start, int64_t length) {
    if (file.fd < 0 || start < 0 || length <= 0) return kWinErrorInvalidParameter;
    const int64_t span = clamp_length(start, length);
    if (span <= 0) return kWinErrorInvalidParameter;
    struct flock lock = range_of(type, start, span);
    if (fcntl(file.fd, F_OFD_SETLK, &lock) == 0) return kWinErrorNone;
    const int e = errno;
    if (e == EAGAIN || e == EACCES) return kWinErrorLockViolation;
    return platform_windows_error(e, PlatformFileCall::other);
}

}  // namespace

uint32_t platform_file_lock(const PlatformFile& file, int64_t start, int64_t length) {
    // A descriptor that can only read takes a shared lock: it still keeps every other
    // opener from writing the range (an exclusive lock would need write access).
    return lock_call(file, file.can_write ? F_WRLCK : F_RDLCK, start, length);
}

uint32_t platform_file_unlock(const PlatformFile& file, int64_t start, int64_t length) {
    return lock_call(file, F_UNLCK, start, length);
}

uint32_t platform_file_delete(const char* path) {
    if (unlink(path) == 0) return kWinErrorNone;
    const int e = errno;
    if (e == ENOENT) return missing_name_error(path);
    return platform_windows_error(e, PlatformFileCall::other);
}

uint32_t platform_change_directory(const char* path) {
    if (chdir(path) == 0) return kWinErrorNone;
    return platform_windows_error(errno, PlatformFileCall::other);
}
