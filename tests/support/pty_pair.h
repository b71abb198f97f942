// A connected pair of pseudo-terminals made by socat: what is written to one end's
// device arrives at the other's, the way two machines joined by a serial cable see it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

class PtyPair {
public:
    // Starts socat; ready() tells whether both device links appeared.
    PtyPair() {
        char pattern[] = "/tmp/pty_pair.XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        folder_ = pattern;
        near_ = folder_ + "/near";
        far_ = folder_ + "/far";
        const std::string a = "pty,raw,echo=0,link=" + near_, b = "pty,raw,echo=0,link=" + far_;
        const char* argv[] = {"socat", a.c_str(), b.c_str(), nullptr};
        if (posix_spawnp(&pid_, "socat", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
        for (int i = 0; i < 500 && pid_ > 0 && !ready(); ++i) usleep(10000);
    }
    ~PtyPair() {
        if (far_fd_ >= 0) close(far_fd_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (!folder_.empty()) std::system(("rm -rf '" + folder_ + "'").c_str());
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ready() const {
        struct stat st;
        return pid_ > 0 && stat(near_.c_str(), &st) == 0 && stat(far_.c_str(), &st) == 0;
    }
    // The device the runtime opens as its port.
    const std::string& near_path() const { return near_; }
    // The other machine's end, opened raw and non-blocking on first use.
    int far_fd() {
        if (far_fd_ < 0) {
            far_fd_ = open(far_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            termios t;
            if (far_fd_ >= 0 && tcgetattr(far_fd_, &t) == 0) {
                cfmakeraw(&t);
                tcsetattr(far_fd_, TCSANOW, &t);
            }
        }
        return far_fd_;
    }
    // Reads from the far end until count bytes came or timeout_ms passed.
    std::string far_read(size_t count, int timeout_ms = 3000) {
        std::string got;
        for (int waited = 0; got.size() < count && waited < timeout_ms; waited += 5) {
            char buffer[4096];
            const ssize_t n = read(far_fd(), buffer, sizeof buffer < count - got.size() ? sizeof buffer : count - got.size());
            if (n > 0) got.append(buffer, static_cast<size_t>(n));
            else usleep(5000);
        }
        return got;
    }
    void far_write(const std::string& bytes) {
        size_t done = 0;
        for (int tries = 0; done < bytes.size() && tries < 1000; ++tries) {
            const ssize_t n = write(far_fd(), bytes.data() + done, bytes.size() - done);
            if (n > 0) done += static_cast<size_t>(n);
            else usleep(2000);
        }
    }

private:
    pid_t pid_ = -1;
    std::string folder_, near_, far_;
    int far_fd_ = -1;
};
