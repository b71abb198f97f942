// Shared pieces of the network tests: strings, free loopback ports, a peer process made
// with fork (plain POSIX sockets or the runtime's own calls), and waits with deadlines.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "net/net.h"
#include "net/private/net_tables.h"
#include "strings/strings.h"

namespace nettest {

// Sanitizer builds run a tenth of the load.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kLoadDivisor = 10;
#else
inline constexpr int kLoadDivisor = 1;
#endif

// Whether this machine's name table knows "localhost" (a bare chroot may have no
// /etc/hosts at all).
inline bool localhost_resolves() {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo("localhost", nullptr, &hints, &found) != 0) return false;
    freeaddrinfo(found);
    return true;
}

inline BasicString* text(const std::string& s) {
    BasicString* b = string_new(static_cast<int32_t>(s.size()), true);
    if (!s.empty()) std::memcpy(b->text, s.data(), s.size());
    return b;
}

inline std::string str(const BasicString* s) {
    return s == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(s->text), static_cast<size_t>(s->length));
}

inline int64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// A port nobody listens on right now (the system's choice for a bound, closed socket).
inline uint16_t free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// ---------------------------------------------------------------------------------------
// Plain POSIX peers
// ---------------------------------------------------------------------------------------

inline int raw_listen(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 128) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Accepts one connection, waiting at most timeout_ms; -1 when none came.
inline int raw_accept(int listener, int timeout_ms) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return -1;
    return accept(listener, nullptr, nullptr);
}

// Connects to 127.0.0.1:port, retrying for a while (the other end may still be starting).
inline int raw_connect(uint16_t port, int timeout_ms = 10000) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return fd;
        }
        close(fd);
        if (elapsed_ms(start) > timeout_ms) return -1;
        usleep(10000);
    }
}

inline bool raw_send(int fd, const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const ssize_t n = send(fd, p, length, MSG_NOSIGNAL);
        if (n <= 0) return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}
inline bool raw_send(int fd, const std::string& s) { return raw_send(fd, s.data(), s.size()); }

// Reads exactly `length` bytes, waiting at most timeout_ms in all; what came is returned.
inline std::string raw_receive(int fd, size_t length, int timeout_ms = 10000) {
    std::string got;
    const auto start = std::chrono::steady_clock::now();
    char piece[65536];
    while (got.size() < length) {
        const int left = timeout_ms - static_cast<int>(elapsed_ms(start));
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, left) != 1) break;
        const size_t want = length - got.size() < sizeof piece ? length - got.size() : sizeof piece;
        const ssize_t n = recv(fd, piece, want, 0);
        if (n <= 0) break;
        got.append(piece, static_cast<size_t>(n));
    }
    return got;
}

// ---------------------------------------------------------------------------------------
// Peer processes
// ---------------------------------------------------------------------------------------

// Runs body in a child process that exits with its result (and dies after 120 s at the
// latest). The child shares nothing with the test after the fork but copies. An exception
// out of body ends the child with 125, so it never goes on to run the other tests.
inline pid_t spawn(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(120);
        int status = 125;
        try {
            status = body();
        } catch (...) {
        }
        _exit(status);
    }
    return pid;
}

// The child's exit status, or -1 when it had to be killed after timeout_ms.
inline int join(pid_t pid, int timeout_ms = 60000) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (elapsed_ms(start) > timeout_ms) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(5000);
    }
}

// Polls until pred() holds or timeout_ms passed; sleeps between tries.
inline bool eventually(const std::function<bool()>& pred, int timeout_ms = 10000) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (pred()) return true;
        if (elapsed_ms(start) > timeout_ms) return false;
        usleep(1000);
    }
}

// A fresh runtime state for each test: no pending error, no open handles, the IP-echo
// service pointed at a loopback port nobody listens on.
class NetTest : public ::testing::Test {
protected:
    void SetUp() override {
        static bool engine = false;
        if (!engine) {
            string_engine_init();
            engine = true;
        }
        error_state.error_number = 0;
        net_close_all();
        connection_table = ConnectionTable{};
        closed_echo_port_ = free_port();
        setenv(kNetEchoEnvironment, ("127.0.0.1:" + std::to_string(closed_echo_port_)).c_str(), 1);
        mark_ = string_temporary_mark();
    }
    void TearDown() override {
        error_state.error_number = 0;
        net_close_all();
        string_release_temporaries(mark_, 0);
    }
    // Releases this test's temporaries (long loops call it now and then).
    void release() { string_release_temporaries(mark_, 0); }

    // A host on a free port and its port.
    int32_t open_host(uint16_t& port) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            port = free_port();
            const int32_t h = net_open_host(text("TCP/IP:" + std::to_string(port)));
            if (h != 0) return h;
        }
        return 0;
    }
    int32_t open_client(uint16_t port, const std::string& host = "127.0.0.1") {
        return net_open_client(text("TCP/IP:" + std::to_string(port) + ":" + host));
    }
    // Accepts the next connection on a host, waiting for it.
    int32_t accept_one(int32_t host, int timeout_ms = 10000) {
        int32_t c = 0;
        eventually([&] { return (c = net_accept(host)) != 0; }, timeout_ms);
        return c;
    }

    // A connection accepted here from a peer (body) that a child process runs on the
    // connected socket.
    int32_t host_and_peer(const std::function<int(int fd)>& body, pid_t& child) {
        const uint16_t port = free_port();
        child = spawn([port, body] {
            const int fd = raw_connect(port);
            if (fd < 0) return 90;
            return body(fd);
        });
        int32_t host = 0;
        eventually([&] { return (host = net_open_host(text("TCP/IP:" + std::to_string(port)))) != 0; });
        EXPECT_NE(host, 0);
        const int32_t c = accept_one(host);
        EXPECT_NE(c, 0);
        net_close(host);
        return c;
    }

    // INPUT # of a string, polled until a message comes (EOF 0) or the time runs out.
    bool input_within(int32_t h, std::string& out, int timeout_ms = 10000) {
        BasicString* v = string_new(0, false);
        const bool ok = eventually(
            [&] {
                net_input_string(h, v);
                return net_eof(h) == 0;
            },
            timeout_ms);
        out = str(v);
        string_free(v);
        return ok;
    }

    uint16_t closed_echo_port_ = 0;
    int32_t mark_ = 0;
};

}  // namespace nettest
