// TCP sockets on Linux: name lookups on a helper thread with a bounded wait, non-blocking
// connects, sends and receives, and waits with poll() that look at a cancel flag.
#include "platform/platform_sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

namespace {

using Clock = std::chrono::steady_clock;

bool cancelled(const std::atomic<uint8_t>* cancel) { return cancel != nullptr && cancel->load() != 0; }

// Milliseconds until the deadline, at most one cancel step.
int step_until(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left < kPlatformSocketCancelStep_ms ? static_cast<int>(left) : static_cast<int>(kPlatformSocketCancelStep_ms);
}

// poll() of one descriptor for `events`, retried after signals: >0 ready, 0 timed out, <0 -errno.
int poll_one(int fd, short events, int timeout_ms, short& revents) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int ready = poll(&p, 1, timeout_ms);
        if (ready >= 0) {
            revents = p.revents;
            return ready;
        }
        if (errno != EINTR) return -errno;
    }
}

sockaddr_in socket_address(PlatformAddress4 address) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address.host;
    a.sin_port = address.port;
    return a;
}

// Small messages go out at once: every PRINT # is one send, and waiting for the peer's
// acknowledgement of the previous one would cost a round trip per message.
void no_delay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// One name lookup shared by the caller and its helper thread; whichever of the two is
// done with it last frees it, so a caller that stops waiting leaves nothing behind.
struct Lookup {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool found = false;
    uint32_t host = 0;
    std::string name;
    std::atomic<int32_t> users{2};
};

void lookup_release(Lookup* lookup) {
    if (lookup->users.fetch_sub(1) == 1) delete lookup;
}

void* lookup_run(void* argument) {
    auto* lookup = static_cast<Lookup*>(argument);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const bool ok = getaddrinfo(lookup->name.c_str(), nullptr, &hints, &found) == 0 && found != nullptr;
    uint32_t host = 0;
    if (ok) host = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    if (found != nullptr) freeaddrinfo(found);
    {
        std::lock_guard<std::mutex> lock(lookup->mutex);
        lookup->done = true;
        lookup->found = ok;
        lookup->host = host;
    }
    lookup->finished.notify_all();
    lookup_release(lookup);
    return nullptr;
}

// The resolver's own stack needs are small; a modest stack keeps a lookup cheap under an
// address-space limit.
constexpr size_t kLookupStackBytes = 512 * 1024;

}  // namespace

bool platform_socket_resolve(const std::string& name, uint32_t timeout_ms, const std::atomic<uint8_t>* cancel,
                             uint32_t& host) {
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    in_addr numeric{};
    if (inet_aton(name.c_str(), &numeric) != 0) {
        host = numeric.s_addr;
        return true;
    }
    auto* lookup = new (std::nothrow) Lookup;
    if (lookup == nullptr) return false;
    lookup->name = name;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, kLookupStackBytes);
    pthread_t thread;
    const int started = pthread_create(&thread, &attributes, lookup_run, lookup);
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        delete lookup;
        return false;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    bool found = false;
    {
        std::unique_lock<std::mutex> lock(lookup->mutex);
        while (!lookup->done && !cancelled(cancel)) {
            const int step = step_until(deadline);
            if (step == 0) break;
            lookup->finished.wait_for(lock, std::chrono::milliseconds(step));
        }
        if (lookup->done && lookup->found) {
            found = true;
            host = lookup->host;
        }
    }
    lookup_release(lookup);
    return found;
}

int platform_socket_listen(PlatformAddress4 address) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -errno;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in a = socket_address(address);
    // A program accepts in a polling loop; a deep queue keeps clients from being turned
    // away while it is busy elsewhere.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || listen(fd, SOMAXCONN) != 0) {
        const int error = errno;
        close(fd);
        return -error;
    }
    return fd;
}

int platform_socket_accept(int listener, PlatformAddress4& peer) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    int fd;
    do {
        fd = accept4(listener, reinterpret_cast<sockaddr*>(&a), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (fd < 0 && (errno == EINTR || errno == ECONNABORTED));
    if (fd < 0) return errno == EWOULDBLOCK ? -EAGAIN : -errno;
    no_delay(fd);
    peer.host = a.sin_addr.s_addr;
    peer.port = a.sin_port;
    return fd;
}

int platform_socket_connect(PlatformAddress4 address, uint32_t timeout_ms, const std::atomic<uint8_t>* cancel) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -errno;
    no_delay(fd);
    const sockaddr_in a = socket_address(address);
    int result = connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 ? 0 : -errno;
    if (result == -EINPROGRESS || result == -EINTR) {
        // The handshake goes on without us; look at it, the clock and the flag in turn.
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            if (cancelled(cancel)) {
                result = -ECANCELED;
                break;
            }
            const int step = step_until(deadline);
            if (step == 0) {
                result = -ETIMEDOUT;
                break;
            }
            short revents = 0;
            const int ready = poll_one(fd, POLLOUT, step, revents);
            if (ready < 0) {
                result = ready;
                break;
            }
            if (ready == 0) continue;
            int error = 0;
            socklen_t length = sizeof error;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
            result = -error;
            break;
        }
    }
    if (result != 0) {
        close(fd);
        return result;
    }
    return fd;
}

uint64_t platform_socket_send(int fd, const PlatformSendPiece* pieces, int32_t count,
                              const std::atomic<uint8_t>* cancel) {
    constexpr int32_t kMostPieces = 8;
    iovec vectors[kMostPieces];
    int32_t used = 0;
    for (int32_t i = 0; i < count && used < kMostPieces; ++i) {
        if (pieces[i].length == 0) continue;
        vectors[used].iov_base = const_cast<void*>(pieces[i].data);
        vectors[used].iov_len = static_cast<size_t>(pieces[i].length);
        ++used;
    }
    uint64_t sent = 0;
    int32_t first = 0;
    while (first < used) {
        msghdr message{};
        message.msg_iov = vectors + first;
        message.msg_iovlen = static_cast<size_t>(used - first);
        const ssize_t n = sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<uint64_t>(n);
            size_t taken = static_cast<size_t>(n);
            while (first < used && taken >= vectors[first].iov_len) taken -= vectors[first++].iov_len;
            if (first < used) {
                vectors[first].iov_base = static_cast<uint8_t*>(vectors[first].iov_base) + taken;
                vectors[first].iov_len -= taken;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
        // The peer's window is full: wait for room, a step at a time, until stopped.
        if (cancelled(cancel)) break;
        short revents = 0;
        if (poll_one(fd, POLLOUT, static_cast<int>(kPlatformSocketCancelStep_ms), revents) < 0) break;
    }
    return sent;
}

int64_t platform_socket_receive(int fd, void* buffer, uint64_t capacity) {
    for (;;) {
        const ssize_t n = recv(fd, buffer, static_cast<size_t>(capacity), MSG_DONTWAIT);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? -EAGAIN : -errno;
    }
}

bool platform_socket_wait_readable(int fd, uint32_t timeout_ms, const std::atomic<uint8_t>* cancel) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (cancelled(cancel)) return false;
        short revents = 0;
        const int ready = poll_one(fd, POLLIN, step_until(deadline), revents);
        if (ready != 0) return ready > 0;
        if (step_until(deadline) == 0) return false;
    }
}

void platform_socket_shutdown(int fd) {
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

void platform_socket_close(int fd) {
    if (fd >= 0) close(fd);
}
