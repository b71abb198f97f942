// Termination signals (SIGTERM, SIGINT, SIGHUP): a handler that only writes the signal's
// number into a pipe, and a thread of its own that reads it and tells the runtime, so a
// signal is acted on whatever the runtime's threads are doing (a modal box included).
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/platform.h"

namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

int termination_pipe[2] = {-1, -1};
void (*termination_callback)(int) = nullptr;

void termination_handler(int signal_number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    // Async-signal-safe; a full pipe only means an earlier signal is still unread.
    (void)!write(termination_pipe[1], &byte, 1);
    errno = saved;
}

void* termination_watcher(void*) {
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = read(termination_pipe[0], &byte, 1);
        if (n == 1) {
            termination_callback(byte);
        } else if (n < 0 && errno != EINTR) {
            return nullptr;
        }
    }
}

}  // namespace

bool platform_termination_watch(void (*on_signal)(int signal_number)) {
    if (termination_callback != nullptr) return true;
    if (pipe2(termination_pipe, O_CLOEXEC) != 0) return false;
    termination_callback = on_signal;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, termination_watcher, nullptr) != 0) return false;
    pthread_setname_np(thread, "termination");
    pthread_detach(thread);
    // A handler (not a blocked mask) so that programs SHELL starts begin with the default
    // actions: exec resets handled signals, but would keep a blocked mask.
    struct sigaction action {};
    action.sa_handler = termination_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal_number : kTerminationSignals) sigaction(signal_number, &action, nullptr);
    return true;
}

[[noreturn]] void platform_exit_now(int32_t status) {
    platform_process_end_released();
    _exit(status);
}
