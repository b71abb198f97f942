// KILL, NAME, CHDIR, MKDIR and RMDIR on a Linux file system.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "errors/errors.h"
#include "files/files.h"
#include "files/private/file_tables.h"
#include "files/private/host_errors.h"
#include "files/private/wildcard.h"
#include "platform/platform.h"
#include "strings/strings.h"

namespace {

// The name's bytes. A zero byte inside a name would cut the operating-system path
// short and make the statement act on another file, so such a name is refused.
bool name_text(const BasicString* s, std::string* out) {
    out->clear();
    if (s != nullptr && s->length > 0) out->assign(reinterpret_cast<const char*>(s->text), s->length);
    if (out->find('\0') != std::string::npos) {
        error_raise(kErrorBadFileName);
        return false;
    }
    return true;
}

// (device, inode) of every file some process holds a lock on, as the kernel lists them.
// Linux lets a file that others have open be deleted; a lock is the one sign of use it
// shows every process, so a locked file counts as in use.
std::set<std::pair<dev_t, ino_t>> locked_files() {
    std::set<std::pair<dev_t, ino_t>> locked;
    std::ifstream list("/proc/locks");
    std::string line;
    while (std::getline(list, line)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters carry "->" and hold nothing.
        if (line.find("->") != std::string::npos) continue;
        unsigned int major = 0, minor = 0;
        unsigned long long inode = 0;
        char kind[16], mode[16], access[16];
        long pid = 0;
        int id = 0;
        if (std::sscanf(line.c_str(), "%d: %15s %15s %15s %ld %x:%x:%llu", &id, kind, mode, access, &pid, &major,
                        &minor, &inode) == 8) {
            locked.insert({makedev(major, minor), static_cast<ino_t>(inode)});
        }
    }
    return locked;
}

bool is_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Deletes one file found by KILL; false (with the error raised) when it cannot.
bool kill_one(const std::string& path, const std::set<std::pair<dev_t, ino_t>>& locked, int* deleted) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && locked.count({st.st_dev, st.st_ino}) != 0) {
        error_raise(kErrorFileAlreadyOpen);
        return false;
    }
    if (const uint32_t failure = platform_file_delete(path.c_str()); failure != kWinErrorNone) {
        switch (failure) {
            case kWinErrorAccessDenied:
            case kWinErrorWriteProtect:
            case kWinErrorLockViolation:
            case kWinErrorSharingViolation: error_raise(kErrorFileAlreadyOpen); break;
            default: error_raise(kErrorFileNotFound); break;
        }
        return false;
    }
    ++*deleted;
    return true;
}

// Moves a regular file to another file system: a copy made as a new file, then the
// original deleted. Returns 0 or an errno; on failure the original is untouched.
int move_across_file_systems(const std::string& from, const std::string& to) {
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EXDEV;
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        const int e = errno;
        close(in);
        return e;
    }
    int failure = 0;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            failure = errno;
            break;
        }
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(out, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                failure = put < 0 ? errno : EIO;
                break;
            }
            done += put;
        }
        if (failure != 0) break;
    }
    if (failure == 0 && fsync(out) != 0) failure = errno;
    if (close(out) != 0 && failure == 0) failure = errno;
    close(in);
    if (failure == 0 && unlink(from.c_str()) != 0) failure = errno;
    if (failure != 0) unlink(to.c_str());
    return failure;
}

// Renames without ever replacing an existing target. Returns 0 or an errno.
int rename_no_replace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int e = errno;
    if (e == EXDEV) return move_across_file_systems(from, to);
    if (e != EINVAL && e != ENOSYS) return e;
    // A file system without the no-replace form: a hard link fails on an existing
    // target; where links are refused too, look before renaming.
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) {
        if (link(from.c_str(), to.c_str()) == 0) return unlink(from.c_str()) == 0 ? 0 : errno;
        if (errno == EEXIST || errno == ENOENT || errno == ENOTDIR) return errno;
    }
    if (lstat(to.c_str(), &st) == 0) return EEXIST;
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::string last_part(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parent_with_slash(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

void file_kill(const BasicString* pattern_name) {
    if (error_pending()) return;
    std::string text;
    if (!name_text(pattern_name, &text)) return;
    const size_t cut = text.find_last_of("/\\");
    const std::string prefix = cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
    const std::string pattern = cut == std::string::npos ? text : text.substr(cut + 1);
    if (pattern.empty()) {
        error_raise(kErrorFileNotFound);
        return;
    }
    const std::set<std::pair<dev_t, ino_t>> locked = locked_files();
    int deleted = 0;

    if (!file_wildcard_has_wildcards(pattern)) {
        // One name: found the way OPEN finds it (exact spelling first, then letter case).
        const std::string path = platform_host_path(text);
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || is_directory(path)) {
            error_raise(kErrorFileNotFound);
            return;
        }
        kill_one(path, locked, &deleted);
        return;
    }

    const std::string directory = prefix.empty() ? std::string() : platform_host_path(prefix);
    std::vector<std::string> matches;
    {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.empty() ? "." : directory.c_str()), closedir);
        if (!dir) {
            error_raise(kErrorFileNotFound);
            return;
        }
        const WildcardPattern compiled = file_wildcard_compile(pattern);
        while (const dirent* entry = readdir(dir.get())) {
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..") continue;
            if (file_wildcard_match(compiled, name)) matches.emplace_back(name);
        }
    }
    if (matches.empty()) {
        error_raise(kErrorFileNotFound);
        return;
    }
    std::sort(matches.begin(), matches.end());
    for (const std::string& name : matches) {
        const std::string path = directory + name;
        if (is_directory(path)) continue;
        if (!kill_one(path, locked, &deleted)) return;  // what was deleted stays deleted
    }
    if (deleted == 0) error_raise(kErrorFileNotFound);  // only directories matched
}

void file_rename(const BasicString* old_name, const BasicString* new_name) {
    if (error_pending()) return;
    std::string old_text, new_text;
    if (!name_text(old_name, &old_text) || !name_text(new_name, &new_text)) return;
    const std::string from = platform_host_path(old_text);
    std::string to = platform_host_path(new_text);
    if (to == from) {
        // The new name found the old file itself: a change of letter case only (or
        // no change at all), which the program means as written.
        std::string written = new_text;
        std::replace(written.begin(), written.end(), '\\', '/');
        to = parent_with_slash(to) + last_part(written);
        if (to == from) {
            struct stat st;
            if (lstat(from.c_str(), &st) != 0) error_raise(kErrorFileNotFound);
            return;
        }
    }
    const int failure = rename_no_replace(from, to);
    if (failure == 0) return;
    switch (file_crt_errno_for(failure)) {
        case kCrtNoEntry: error_raise(kErrorFileNotFound); break;
        case kCrtInvalid: error_raise(kErrorBadFileName); break;
        case kCrtAccess:
        case kCrtExists:  // the target exists: it is kept, never replaced
        case kCrtNotEmpty: error_raise(kErrorPathFileAccess); break;
        default: error_raise(kErrorIllegalFunctionCall); break;
    }
}

void file_chdir(const BasicString* path) {
    if (error_pending()) return;
    std::string text;
    if (!name_text(path, &text)) return;
    if (platform_change_directory(platform_host_path(text).c_str()) != kWinErrorNone) error_raise(kErrorPathNotFound);
}

void file_mkdir(const BasicString* path) {
    if (error_pending()) return;
    std::string text;
    if (!name_text(path, &text)) return;
    if (mkdir(platform_host_path(text).c_str(), 0777) == 0) return;
    error_raise(file_crt_errno_for(errno) == kCrtExists ? kErrorPathFileAccess : kErrorPathNotFound);
}

void file_rmdir(const BasicString* path) {
    if (error_pending()) return;
    std::string text;
    if (!name_text(path, &text)) return;
    if (rmdir(platform_host_path(text).c_str()) == 0) return;
    // Linux may report a directory that still holds entries as EEXIST as well.
    const int32_t crt = file_crt_errno_for(errno);
    error_raise(crt == kCrtNotEmpty || crt == kCrtExists ? kErrorPathFileAccess : kErrorPathNotFound);
}
