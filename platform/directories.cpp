// Folders and names on Linux for the file-system statements: listing a folder, making and
// removing folders, renaming without replacing, and the files some process holds a lock on.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform_files.h"
#include "platform/private/lock_list.h"

namespace {

// Moves a regular file to another file system: a copy made as a new file, then the
// original deleted. Returns 0 or an errno; on failure the original is untouched.
int move_across_file_systems(const char* from, const char* to) {
    struct stat st;
    if (lstat(from, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EXDEV;
    const int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    const int out = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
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
    if (failure == 0 && unlink(from) != 0) failure = errno;
    if (failure != 0) unlink(to);
    return failure;
}

}  // namespace

bool platform_directory_names(const char* path, std::vector<std::string>& names) {
    names.clear();
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path[0] == '\0' ? "." : path), closedir);
    if (!dir) return false;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
    }
    return true;
}

bool platform_file_identity(const char* path, PlatformFileIdentity& identity) {
    struct stat st;
    if (lstat(path, &st) != 0) return false;
    identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), S_ISDIR(st.st_mode)};
    return true;
}

std::set<std::pair<uint64_t, uint64_t>> platform_locked_files() {
    std::set<std::pair<uint64_t, uint64_t>> locked;
    platform_lock_list_find([&](const PlatformLockEntry& lock) {
        locked.insert({lock.device, lock.inode});
        return false;
    });
    return locked;
}

int platform_rename_no_replace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    const int e = errno;
    if (e == EXDEV) return move_across_file_systems(from, to);
    if (e != EINVAL && e != ENOSYS) return e;
    // A file system without the no-replace form: a hard link fails on an existing
    // target; where links are refused too, look before renaming.
    struct stat st;
    if (lstat(from, &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) {
        if (link(from, to) == 0) return unlink(from) == 0 ? 0 : errno;
        if (errno == EEXIST || errno == ENOENT || errno == ENOTDIR) return errno;
    }
    if (lstat(to, &st) == 0) return EEXIST;
    return std::rename(from, to) == 0 ? 0 : errno;
}

int platform_make_directory(const char* path) { return mkdir(path, 0777) == 0 ? 0 : errno; }

int platform_remove_directory(const char* path) { return rmdir(path) == 0 ? 0 : errno; }
