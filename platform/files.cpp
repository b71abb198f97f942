// Disk files on Linux: opens with share restrictions, positioned transfers that respect
// other openers' locks, byte-range locks through open-file-description locks, and the
// errno to Windows error number table.
#include "platform/platform_files.h"
#include "platform/private/lock_list.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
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
//   EFBIG           223  file too large (beyond the largest file the system or the
//                        process's file size limit allows)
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
    {EFBIG, kWinErrorFileTooLarge},          {ENAMETOOLONG, kWinErrorFilenameTooLong},
    {EXDEV, kWinErrorNotSameDevice},     {EEXIST, kWinErrorFileExists},
    {ENOTEMPTY, kWinErrorDirNotEmpty},   {EBUSY, kWinErrorSharingViolation},
};

// Share marks: every opener holds a shared lock on the mark bytes that describe it, far
// beyond any data, and looks for other openers' marks before it joins.
// The system joins one opener's neighbouring marks into one lock.
enum ShareMark : int64_t { kMarkReader = 0, kMarkWriter = 1, kMarkDeniesRead = 2, kMarkDeniesWrite = 3 };
constexpr int64_t kMarkCount = 4;

// True when a lock on first..last (inclusive) held by an open file description is marks
// of the runtime and covers `mark`.
constexpr bool marks_cover(bool description_lock, uint64_t first, uint64_t last, ShareMark mark) {
    const uint64_t base = static_cast<uint64_t>(kPlatformFileLockLimit);
    const uint64_t offset = base + static_cast<uint64_t>(mark);
    return description_lock && first >= base && last < base + kMarkCount && first <= offset && offset <= last;
}

struct flock range_of(short type, int64_t start, int64_t length) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    lock.l_pid = 0;  // required by open-file-description locks
    return lock;
}

// The lock another opener holds that conflicts with `type` on the range, if any.
bool range_conflict(int fd, short type, int64_t start, int64_t length, struct flock& found) {
    found = range_of(type, start, length);
    if (fcntl(fd, F_OFD_GETLK, &found) != 0) return false;
    return found.l_type != F_UNLCK;
}

// True when another opener holds a lock that conflicts with `type` on the range.
bool range_conflicts(int fd, short type, int64_t start, int64_t length, int64_t* conflict_start = nullptr) {
    struct flock found {};
    if (!range_conflict(fd, type, start, length, found)) return false;
    if (conflict_start != nullptr) *conflict_start = found.l_start;
    return true;
}

// True when the system's lock list holds a share mark of the runtime on the file: an
// open-file-description lock within the marks that covers the mark's byte.
bool mark_listed(const struct stat& info, ShareMark mark) {
    return platform_lock_list_find([&](const PlatformLockEntry& lock) {
        return lock.device == info.st_dev && lock.inode == info.st_ino &&
               marks_cover(lock.description_lock, lock.first, lock.last, mark);
    });
}

// True when another opener holds the mark. Only the runtime's own marks count: a lock
// of some other program that merely covers the mark's byte (one "to the end of the
// file", say) refuses nobody. Such a lock hides whatever else lies on the byte from the
// lock query, so then the system's lock list answers.
bool mark_taken_by_other(int fd, const struct stat& info, ShareMark mark) {
    struct flock found {};
    const int64_t offset = kPlatformFileLockLimit + mark;
    if (!range_conflict(fd, F_WRLCK, offset, 1, found)) return false;
    if (found.l_len > 0 && marks_cover(found.l_pid == -1, static_cast<uint64_t>(found.l_start),
                                       static_cast<uint64_t>(found.l_start + found.l_len - 1), mark)) {
        return true;
    }
    return mark_listed(info, mark);
}

void mark_hold(int fd, ShareMark mark) {
    struct flock lock = range_of(F_RDLCK, kPlatformFileLockLimit + mark, 1);
    (void)fcntl(fd, F_OFD_SETLK, &lock);
}

// Takes the step every opener of the file takes alone (an exclusive flock), waiting a
// bounded time for another opener to finish its own. False when the step stays taken.
bool share_step_begin(int fd) {
    constexpr int64_t kWaitLimit_ns = 250'000'000;
    int64_t pause_ns = 100'000;
    int64_t waited_ns = 0;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK || waited_ns >= kWaitLimit_ns) return false;
        const struct timespec pause {0, static_cast<long>(pause_ns)};
        nanosleep(&pause, nullptr);
        waited_ns += pause_ns;
        pause_ns = pause_ns * 2 > 50'000'000 ? 50'000'000 : pause_ns * 2;
    }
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

// The byte span of a transfer, kept below the share marks.
int64_t clamp_length(int64_t offset, int64_t count) {
    if (offset >= kPlatformFileLockLimit) return 0;
    return count > kPlatformFileLockLimit - offset ? kPlatformFileLockLimit - offset : count;
}

// Leases: while a descriptor holds one, no other opener of the file can hold a lock the
// transfers must honour (a write lease: the file has no other opener at all; a read
// lease on a reader: no opener that can write, and only those can hold the write locks
// that keep a reader out). Transfers then skip the lock query. A program that opens the
// file waits in its open until the signal below gives the lease up, so the lease is gone
// before that program can take a lock.
constexpr int kLeaseDescriptorLimit = 4096;
std::atomic<uint8_t> lease_held[kLeaseDescriptorLimit];

int lease_signal() { return SIGRTMIN + 4; }

void lease_break(int, siginfo_t* info, void*) {
    const int saved = errno;
    const int fd = info->si_fd;
    if (fd >= 0 && fd < kLeaseDescriptorLimit) lease_held[fd].store(0);
    (void)fcntl(fd, F_SETLEASE, F_UNLCK);
    errno = saved;
}

// Takes a lease where the file allows one (a regular file of this user with no other
// opener in the way); nothing happens where it does not.
void lease_take(int fd, bool can_write) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer holds an asynchronous signal back until the thread next passes one
    // of its own checkpoints, so a lease break could stay unanswered while another
    // program's open waits on it; such builds check locks on every transfer instead.
    (void)fd;
    (void)can_write;
    return;
#endif
    static const bool handler_installed = [] {
        struct sigaction action {};
        action.sa_sigaction = lease_break;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        return sigaction(lease_signal(), &action, nullptr) == 0;
    }();
    if (!handler_installed || fd < 0 || fd >= kLeaseDescriptorLimit) return;
    if (fcntl(fd, F_SETSIG, lease_signal()) != 0 || fcntl(fd, F_SETOWN, getpid()) != 0) return;
    // Held before it is asked for: a break arriving at once is never lost.
    lease_held[fd].store(1);
    if (fcntl(fd, F_SETLEASE, can_write ? F_WRLCK : F_RDLCK) != 0) lease_held[fd].store(0);
}

// True while no other opener can hold a lock on the file.
bool alone_with_file(const PlatformFile& file) {
    return file.fd >= 0 && file.fd < kLeaseDescriptorLimit && lease_held[file.fd].load() != 0;
}

// Opens with O_NONBLOCK, which a lease held by someone else answers with EWOULDBLOCK
// while it is being given up: a bounded wait for that.
int open_waiting_for_leases(const char* path, int flags) {
    for (int attempt = 0;; ++attempt) {
        const int fd = open(path, flags, 0666);
        if (fd >= 0 || errno != EWOULDBLOCK || attempt == 250) return fd;
        const struct timespec pause {0, 1'000'000};
        nanosleep(&pause, nullptr);
    }
}

// A write beyond the process's file size limit (ulimit -f) would end the process with
// SIGXFSZ; ignored, the write fails with EFBIG and the program hears of it as an error.
[[maybe_unused]] const bool file_size_signal_ignored = (std::signal(SIGXFSZ, SIG_IGN), true);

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
    // Never O_TRUNC: the file is emptied only after the share check and the other
    // openers' locks allow it. O_NONBLOCK keeps the open of a FIFO without a writer from
    // waiting; it is cleared again once the descriptor exists.
    const int common = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (request.create ? O_CREAT : 0);
    // A writer also reads where the file allows it: its share marks are shared locks,
    // which need read access. A reader opens read-only, so a read-only file can be read
    // and nothing looks like a write to those who watch the file.
    int fd = -1;
    bool can_read = request.read, can_write = request.write;
    if (request.write) {
        fd = open_waiting_for_leases(path, O_RDWR | common);
        can_read = true;
        if (fd < 0 && !request.read && errno != ENOENT && errno != ENOTDIR && errno != ENAMETOOLONG) {
            fd = open_waiting_for_leases(path, O_WRONLY | common);
            can_read = false;
        }
    } else {
        fd = open_waiting_for_leases(path, O_RDONLY | common);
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
    const int status_flags = fcntl(fd, F_GETFL);
    if (status_flags >= 0) (void)fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK);
    // Pipes, FIFOs and terminals have no positions: they are read in sequence.
    const bool sequential = lseek(fd, 0, SEEK_CUR) < 0 && errno == ESPIPE;

    // The share check and the marks are one step for every opener of the file. Another
    // runtime holds the step only while it opens; a program that keeps the file under
    // flock for longer makes the check impossible, which is a sharing violation.
    if (!share_step_begin(fd)) {
        close(fd);
        return kWinErrorSharingViolation;
    }
    const bool conflict = (request.read && mark_taken_by_other(fd, info, kMarkDeniesRead)) ||
                          (request.write && mark_taken_by_other(fd, info, kMarkDeniesWrite)) ||
                          (request.deny_read && mark_taken_by_other(fd, info, kMarkReader)) ||
                          (request.deny_write && mark_taken_by_other(fd, info, kMarkWriter));
    // Emptying the file would change bytes another opener holds a lock on.
    const bool emptying = request.truncate && info.st_size > 0;
    if (conflict || (emptying && range_conflicts(fd, F_WRLCK, 0, kPlatformFileLockLimit))) {
        flock(fd, LOCK_UN);
        close(fd);
        return conflict ? kWinErrorSharingViolation : kWinErrorLockViolation;
    }
    // Shared marks need a descriptor that can read; one that can only write (a file
    // whose permissions allow nothing else) joins without marks.
    if (can_read) {
        if (request.read) mark_hold(fd, kMarkReader);
        if (request.write) mark_hold(fd, kMarkWriter);
        if (request.deny_read) mark_hold(fd, kMarkDeniesRead);
        if (request.deny_write) mark_hold(fd, kMarkDeniesWrite);
    }
    if (emptying && ftruncate(fd, 0) != 0) {
        const int e = errno;
        flock(fd, LOCK_UN);
        close(fd);
        return platform_windows_error(e, PlatformFileCall::open);
    }
    flock(fd, LOCK_UN);
    if (!sequential) lease_take(fd, can_write);
    file.fd = fd;
    file.can_read = can_read;
    file.can_write = can_write;
    file.sequential = sequential;
    file.device = static_cast<uint64_t>(info.st_dev);
    file.inode = static_cast<uint64_t>(info.st_ino);
    return kWinErrorNone;
}

void platform_file_close(PlatformFile& file) {
    if (file.fd >= 0 && file.fd < kLeaseDescriptorLimit) lease_held[file.fd].store(0);
    if (file.fd >= 0) close(file.fd);
    file = PlatformFile{};
}

uint32_t platform_file_read(const PlatformFile& file, int64_t offset, void* buffer, int64_t count, int64_t& done,
                            bool check_locks) {
    done = 0;
    if (file.fd < 0 || offset < 0 || count < 0) return kWinErrorInvalidParameter;
    const int64_t span = file.sequential ? 0 : clamp_length(offset, count);
    if (check_locks && span > 0 && !alone_with_file(file) && range_conflicts(file.fd, F_RDLCK, offset, span)) {
        return kWinErrorLockViolation;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    if (file.sequential) {
        // No positions and no locks: what arrives is the next part of the stream. One
        // read, so a line is not held up waiting for more than the writer has sent.
        for (;;) {
            const ssize_t got = read(file.fd, out, static_cast<size_t>(count));
            if (got >= 0) {
                done = got;
                return kWinErrorNone;
            }
            if (errno != EINTR) return platform_windows_error(errno, PlatformFileCall::read);
        }
    }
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
    const int64_t span = file.sequential ? 0 : clamp_length(offset, count);
    if (span > 0 && !alone_with_file(file) && range_conflicts(file.fd, F_WRLCK, offset, span)) {
        return kWinErrorLockViolation;
    }
    const auto* in = static_cast<const uint8_t*>(data);
    while (done < count) {
        const ssize_t put = file.sequential ? write(file.fd, in + done, static_cast<size_t>(count - done))
                                            : pwrite(file.fd, in + done, static_cast<size_t>(count - done), offset + done);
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
    if (file.sequential || alone_with_file(file)) return count;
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
