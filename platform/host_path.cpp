// DOS-style paths on a Linux file system: separators and the letter case of names.
#include "platform/platform.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
               return fold(x) == fold(y);
           });
}

// The one entry of directory whose name equals part ignoring case; "" when none or
// several do (two names differing only in case leave the program's spelling in charge).
std::string unique_case_match(const std::string& directory, std::string_view part) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.empty() ? "." : directory.c_str()), closedir);
    if (!dir) return {};
    std::string found;
    int count = 0;
    while (const dirent* entry = readdir(dir.get())) {
        if (equal_ignoring_case(entry->d_name, part)) {
            if (++count > 1) return {};
            found = entry->d_name;
        }
    }
    return found;
}

}  // namespace

std::string platform_host_path(std::string_view dos_path) {
    std::string path(dos_path);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty() || exists(path)) return path;

    std::string resolved;
    size_t start = 0;
    if (path[0] == '/') {
        resolved = "/";
        start = 1;
    }
    bool resolving = true;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        const std::string_view part = std::string_view(path).substr(start, slash - start);
        if (resolving && !part.empty() && part != "." && part != "..") {
            std::string candidate = resolved;
            candidate += part;
            if (exists(candidate)) {
                resolved = std::move(candidate);
            } else {
                const std::string match = unique_case_match(resolved, part);
                if (match.empty()) {
                    resolving = false;  // nothing below a missing part exists
                    resolved += part;
                } else {
                    resolved += match;
                }
            }
        } else {
            resolved += part;
        }
        if (slash < path.size()) resolved += '/';
        start = slash + 1;
    }
    return resolved;
}
