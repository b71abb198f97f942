// TCP over IPv4 on Linux in the shape the network area needs: every socket is
// non-blocking, waits are poll() on the socket itself (so any descriptor number works, and
// a process may hold thousands), and every call that can wait — resolving a name,
// connecting, sending to a peer that does not read — has a bound and gives up within
// kPlatformSocketCancelStep_ms of its cancel flag (the stop request) becoming non-zero.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// An IPv4 address and port, both in network byte order (the first byte of host in memory
// is the first number of the dotted form).
struct PlatformAddress4 {
    uint32_t host = 0;
    uint16_t port = 0;
};

// How often a wait looks at its cancel flag.
inline constexpr uint32_t kPlatformSocketCancelStep_ms = 50;

// The IPv4 address of a host name; dotted text is taken as it is without a lookup. A
// lookup runs on a helper thread of its own, so the caller waits at most timeout_ms and
// leaves as soon as *cancel is set (the helper then finishes unseen). False when the name
// is unknown, the time ran out or the wait was cancelled.
bool platform_socket_resolve(const std::string& name, uint32_t timeout_ms, const std::atomic<uint8_t>* cancel,
                             uint32_t& host);

// A socket listening on the address (host 0: every interface); its descriptor, or -errno.
int platform_socket_listen(PlatformAddress4 address);

// One waiting connection of a listening socket, with the peer's address: its descriptor,
// -EAGAIN when nobody waits, or -errno (-EMFILE when the process has no descriptor left).
int platform_socket_accept(int listener, PlatformAddress4& peer);

// Connects to the address: the descriptor, or -errno: -ETIMEDOUT once timeout_ms passed,
// -ECANCELED when *cancel was set while waiting.
int platform_socket_connect(PlatformAddress4 address, uint32_t timeout_ms, const std::atomic<uint8_t>* cancel);

// Bytes to send, one piece of a send made of several (header, text, a trailing space).
struct PlatformSendPiece {
    const void* data;
    uint64_t length;
};

// Sends the pieces in order, as one stream of bytes. While the peer's window is full it
// waits, looking at *cancel every kPlatformSocketCancelStep_ms; there is no other bound.
// Returns the bytes sent: fewer than all when the connection failed or the wait was
// cancelled.
uint64_t platform_socket_send(int fd, const PlatformSendPiece* pieces, int32_t count,
                              const std::atomic<uint8_t>* cancel);

// Reads what is waiting, without waiting: the bytes read (> 0), 0 when the peer has
// closed its side, -EAGAIN when nothing waits, or -errno.
int64_t platform_socket_receive(int fd, void* buffer, uint64_t capacity);

// Waits until the socket has data or its end to read: true then; false after timeout_ms
// or as soon as *cancel is set.
bool platform_socket_wait_readable(int fd, uint32_t timeout_ms, const std::atomic<uint8_t>* cancel);

// Ends both directions at once (the peer reads its end), keeping the descriptor.
void platform_socket_shutdown(int fd);
void platform_socket_close(int fd);
