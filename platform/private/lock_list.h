// The system's list of held file locks (/proc/locks), read one entry at a time: which file
// each lock lies on, whether it is an open-file-description lock, and the bytes it covers.
#pragma once

#include <sys/sysmacros.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

struct PlatformLockEntry {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool description_lock = false;  // OFDLCK: taken through an open file, as the runtime's marks are
    uint64_t first = 0;
    uint64_t last = UINT64_MAX;     // UINT64_MAX for a lock to the end of the file
};

// Calls visit(entry) for every held lock until it returns true; true when one did. Waiting
// requests (the lines carrying "->") hold nothing and are skipped. False when the list
// cannot be read.
template <typename Visit>
bool platform_lock_list_find(Visit&& visit) {
    FILE* list = std::fopen("/proc/locks", "re");
    if (list == nullptr) return false;
    bool found = false;
    char line[256];
    while (!found && std::fgets(line, sizeof line, list) != nullptr) {
        // "1: OFDLCK ADVISORY READ -1 08:01:5678 9223372036854775552 9223372036854775552",
        // "2: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"
        if (std::strstr(line, "->") != nullptr) continue;
        unsigned int major = 0, minor = 0;
        unsigned long long inode = 0, first = 0, last = 0;
        char kind[16], mode[16], access[16], last_text[24];
        long pid = 0;
        int id = 0;
        const int fields = std::sscanf(line, "%d: %15s %15s %15s %ld %x:%x:%llu %llu %23s", &id, kind, mode, access,
                                       &pid, &major, &minor, &inode, &first, last_text);
        if (fields < 8) continue;
        PlatformLockEntry entry;
        entry.device = makedev(major, minor);
        entry.inode = inode;
        entry.description_lock = std::strcmp(kind, "OFDLCK") == 0;
        if (fields == 10) {
            entry.first = first;
            if (std::sscanf(last_text, "%llu", &last) == 1) entry.last = last;
        }
        found = visit(static_cast<const PlatformLockEntry&>(entry));
    }
    std::fclose(list);
    return found;
}
