// Runs a piece of a test in a forked child whose address space may grow only a little,
// so an allocation the runtime cannot get fails there instead of in the test process.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <functional>

// The sanitizer runtimes reserve far more address space than any small limit allows.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kMemoryLimitTestsRun = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kMemoryLimitTestsRun = false;
#else
inline constexpr bool kMemoryLimitTestsRun = true;
#endif
#else
inline constexpr bool kMemoryLimitTestsRun = true;
#endif

inline constexpr int kMemoryLimitNotSet = 200;
inline constexpr int kMemoryLimitException = 201;  // an exception escaped `body`

// The child's exit code (what `body` returned), or 128 + the signal that ended it.
// The child's address space may grow by `headroom_bytes` beyond what it holds at the fork.
inline int run_with_memory_limit(uint64_t headroom_bytes, const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        unsigned long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        const uint64_t held = static_cast<uint64_t>(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
        const rlimit limit{held + headroom_bytes, held + headroom_bytes};
        if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(kMemoryLimitNotSet);
        // An exception must not reach the test framework in the child, which would go on
        // running the rest of the suite there.
        int code = kMemoryLimitException;
        try {
            code = body();
        } catch (...) {
        }
        _exit(code);
    }
    if (child < 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
