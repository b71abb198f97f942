// KILL, NAME, CHDIR, MKDIR and RMDIR on a Linux file system.
#include <algorithm>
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
#include "platform/platform_files.h"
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

using LockedFiles = std::set<std::pair<uint64_t, uint64_t>>;

bool is_directory(const std::string& path) { return platform_path_kind(path) == PlatformPathKind::directory; }

// Deletes one file found by KILL; false (with the error raised) when it cannot.
// Linux lets a file that others have open be deleted; a lock is the one sign of use it
// shows every process, so a locked file counts as in use.
bool kill_one(const std::string& path, const LockedFiles& locked, int* deleted) {
    PlatformFileIdentity identity;
    if (platform_file_identity(path.c_str(), identity) && locked.count({identity.device, identity.inode}) != 0) {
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
    const LockedFiles locked = platform_locked_files();
    int deleted = 0;

    if (!file_wildcard_has_wildcards(pattern)) {
        // One name: found the way OPEN finds it (exact spelling first, then letter case).
        const std::string path = platform_host_path(text);
        PlatformFileIdentity identity;
        if (!platform_file_identity(path.c_str(), identity) || is_directory(path)) {
            error_raise(kErrorFileNotFound);
            return;
        }
        kill_one(path, locked, &deleted);
        return;
    }

    const std::string directory = prefix.empty() ? std::string() : platform_host_path(prefix);
    std::vector<std::string> matches;
    if (!platform_directory_names(directory.c_str(), matches)) {
        error_raise(kErrorFileNotFound);
        return;
    }
    const WildcardPattern compiled = file_wildcard_compile(pattern);
    matches.erase(std::remove_if(matches.begin(), matches.end(),
                                 [&](const std::string& name) { return !file_wildcard_match(compiled, name); }),
                  matches.end());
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
            PlatformFileIdentity identity;
            if (!platform_file_identity(from.c_str(), identity)) error_raise(kErrorFileNotFound);
            return;
        }
    }
    const int failure = platform_rename_no_replace(from.c_str(), to.c_str());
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
    const int failure = platform_make_directory(platform_host_path(text).c_str());
    if (failure == 0) return;
    error_raise(file_crt_errno_for(failure) == kCrtExists ? kErrorPathFileAccess : kErrorPathNotFound);
}

void file_rmdir(const BasicString* path) {
    if (error_pending()) return;
    std::string text;
    if (!name_text(path, &text)) return;
    const int failure = platform_remove_directory(platform_host_path(text).c_str());
    if (failure == 0) return;
    // Linux may report a directory that still holds entries as EEXIST as well.
    const int32_t crt = file_crt_errno_for(failure);
    error_raise(crt == kCrtNotEmpty || crt == kCrtExists ? kErrorPathFileAccess : kErrorPathNotFound);
}
