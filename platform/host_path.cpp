// DOS-style paths on a Linux file system: separators and the letter case of names, with
// the folder listings the case lookups need kept current through inotify.
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/ascii_case.h"

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool has_letter(std::string_view part) { return std::any_of(part.begin(), part.end(), platform_ascii_is_letter); }

// The one entry of the list whose name equals part ignoring case; "" when none or
// several do (two names differing only in case leave the program's spelling in charge).
template <typename Names>
std::string unique_match_in(const Names& names, std::string_view part) {
    std::string found;
    int count = 0;
    for (const std::string& name : names) {
        if (platform_ascii_equal_ignoring_case(name, part)) {
            if (++count > 1) return {};
            found = name;
        }
    }
    return found;
}

// The same answer read straight from the folder (where no listing can be kept).
std::string unique_match_in_folder(const std::string& directory, std::string_view part) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.empty() ? "." : directory.c_str()), closedir);
    if (!dir) return {};
    std::string found;
    int count = 0;
    while (const dirent* entry = readdir(dir.get())) {
        if (platform_ascii_equal_ignoring_case(entry->d_name, part)) {
            if (++count > 1) return {};
            found = entry->d_name;
        }
    }
    return found;
}

// Listings of the folders looked in lately, by their names upper-cased. Reading a whole
// folder for every new file made creating many files in one folder quadratic; a listing
// is read once and then follows the kernel's change events, which are queued before the
// changing call returns, so a lookup after draining the queue sees every change made
// by any process up to then.
class FolderListings {
public:
    // The answer of unique_match_in_folder, from a kept listing where one can be kept.
    // folder_found (when given) tells whether the directory exists as written.
    std::string unique_match(const std::string& directory, std::string_view part, bool* folder_found = nullptr) {
        const char* const path = directory.empty() ? "." : directory.c_str();
        struct stat st;
        const bool found = stat(path, &st) == 0 && S_ISDIR(st.st_mode);
        if (folder_found != nullptr) *folder_found = found;
        if (!found) return {};
        std::lock_guard<std::mutex> lock(mutex_);
        if (!ready()) return unique_match_in_folder(directory, part);
        drain_events();
        Listing* listing = find(st.st_dev, st.st_ino);
        if (listing == nullptr || listing->stale) listing = read_listing(path, listing);
        if (listing == nullptr) return unique_match_in_folder(directory, part);
        listing->last_use = ++uses_;
        const auto names = listing->names.find(platform_ascii_upper_text(part));
        return names == listing->names.end() ? std::string() : unique_match_in(names->second, part);
    }

private:
    static constexpr size_t kMostListings = 16;
    static constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

    struct Listing {
        dev_t device = 0;
        ino_t inode = 0;
        int watch = -1;
        bool stale = false;
        uint64_t last_use = 0;
        std::unordered_map<std::string, std::vector<std::string>> names;  // upper-cased -> as stored

        void add(const std::string& name) {
            std::vector<std::string>& same = names[platform_ascii_upper_text(name)];
            if (std::find(same.begin(), same.end(), name) == same.end()) same.push_back(name);
        }
        void remove(const std::string& name) {
            const auto it = names.find(platform_ascii_upper_text(name));
            if (it == names.end()) return;
            std::vector<std::string>& same = it->second;
            same.erase(std::remove(same.begin(), same.end(), name), same.end());
            if (same.empty()) names.erase(it);
        }
    };

    // The change queue, made on first use. A forked child shares its parent's queue and
    // must neither read it (the parent's events would be lost) nor change its watches.
    bool ready() {
        const pid_t me = getpid();
        if (owner_ != me) {
            if (queue_ >= 0 && owner_ != 0) close(queue_);
            listings_.clear();
            queue_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            owner_ = me;
        }
        return queue_ >= 0;
    }

    Listing* find(dev_t device, ino_t inode) {
        for (Listing& l : listings_) {
            if (l.device == device && l.inode == inode) return &l;
        }
        return nullptr;
    }

    Listing* find_watch(int watch) {
        for (Listing& l : listings_) {
            if (l.watch == watch) return &l;
        }
        return nullptr;
    }

    void drain_events() {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t got = read(queue_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if ((event->mask & IN_Q_OVERFLOW) != 0) {
                    for (Listing& l : listings_) l.stale = true;  // changes were lost: read again
                    continue;
                }
                Listing* listing = find_watch(event->wd);
                if (listing == nullptr) continue;
                if ((event->mask & IN_IGNORED) != 0) {
                    listing->watch = -1;  // the folder is gone
                    listing->stale = true;
                    continue;
                }
                if (event->len == 0) continue;
                const std::string name(event->name);
                if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0) listing->add(name);
                if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0) listing->remove(name);
            }
        }
    }

    // Watches the folder, then reads it: a change during the reading is both read and
    // queued, and applying it again changes nothing. Null when the folder cannot be
    // watched (the user's watch limit): the caller reads the folder itself.
    Listing* read_listing(const char* path, Listing* old) {
        const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(fd), closedir);
        if (!dir) {
            close(fd);
            return nullptr;
        }
        struct stat st;
        if (fstat(fd, &st) != 0) return nullptr;
        // Through the open descriptor, so the folder watched is the folder read.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const int watch = inotify_add_watch(queue_, self.c_str(), kEvents);
        if (watch < 0) return nullptr;
        if (old == nullptr || old->device != st.st_dev || old->inode != st.st_ino) {
            old = find(st.st_dev, st.st_ino);
        }
        if (old == nullptr) {
            if (listings_.size() >= kMostListings) {
                auto least = std::min_element(listings_.begin(), listings_.end(),
                                              [](const Listing& a, const Listing& b) { return a.last_use < b.last_use; });
                if (least->watch >= 0 && least->watch != watch) inotify_rm_watch(queue_, least->watch);
                listings_.erase(least);
            }
            listings_.emplace_back();
            old = &listings_.back();
        }
        old->device = st.st_dev;
        old->inode = st.st_ino;
        old->watch = watch;
        old->stale = false;
        old->names.clear();
        while (const dirent* entry = readdir(dir.get())) old->add(entry->d_name);
        return old;
    }

    std::mutex mutex_;
    int queue_ = -1;
    pid_t owner_ = 0;
    uint64_t uses_ = 0;
    std::vector<Listing> listings_;
};

FolderListings& folder_listings() {
    static auto* listings = new FolderListings;  // never destroyed: lookups may run during exit
    return *listings;
}

}  // namespace

std::string platform_host_path(std::string_view dos_path) {
    std::string path(dos_path);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty() || exists(path)) return path;

    // The usual miss, a new file in a folder named as it exists: one look at that folder.
    const size_t last_slash = path.rfind('/');
    const std::string_view last_part =
        std::string_view(path).substr(last_slash == std::string::npos ? 0 : last_slash + 1);
    if (!last_part.empty() && last_part != "." && last_part != ".." && has_letter(last_part)) {
        const std::string folder = path.substr(0, last_slash == std::string::npos ? 0 : last_slash + 1);
        bool folder_found = false;
        const std::string match = folder_listings().unique_match(folder, last_part, &folder_found);
        if (folder_found) return match.empty() ? path : folder + match;
    }

    std::string resolved;
    size_t start = 0;
    if (path[0] == '/') {
        resolved = "/";
        start = 1;
    }
    bool resolving = true;
    bool as_written = true;  // every part so far exists as written
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        const std::string_view part = std::string_view(path).substr(start, slash - start);
        if (resolving && !part.empty() && part != "." && part != "..") {
            std::string candidate = resolved;
            candidate += part;
            // The whole path as written was already found missing above.
            const bool last = slash == path.size();
            if (!(last && as_written) && exists(candidate)) {
                resolved = std::move(candidate);
            } else {
                // Only a part with letters can exist in another letter case.
                const std::string match = has_letter(part) ? folder_listings().unique_match(resolved, part) : std::string();
                if (match.empty()) {
                    resolving = false;  // nothing below a missing part exists
                    resolved += part;
                } else {
                    resolved += match;
                    as_written = false;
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
