// Internals of the network area: the connection table with its records, the receive
// buffer with its bounds, and the owner of a socket descriptor.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "net/net.h"
#include "platform/platform_sockets.h"

// Closes its socket descriptor when it goes.
class SocketOwner {
public:
    SocketOwner() = default;
    explicit SocketOwner(int fd) : fd_(fd) {}
    SocketOwner(SocketOwner&& other) noexcept : fd_(other.release()) {}
    SocketOwner& operator=(SocketOwner&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    SocketOwner(const SocketOwner&) = delete;
    SocketOwner& operator=(const SocketOwner&) = delete;
    ~SocketOwner() { reset(); }

    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        if (fd_ >= 0) platform_socket_close(fd_);
        fd_ = fd;
    }

private:
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    int fd_ = -1;
};

// The most bytes one receive buffer holds: beyond it nothing more is taken from the
// socket until the program reads, so a peer that floods is held back by TCP itself. A
// message whose frames cannot fit in it can never be read, and is refused.
inline constexpr uint64_t kNetReceiveLimit = uint64_t{64} << 20;
// The most memory all receive buffers together hold. A connection that would grow beyond
// it waits (its peer held back by TCP) until the program reads from some connection.
inline constexpr uint64_t kNetReceiveTotalLimit = uint64_t{512} << 20;

// Bytes received and not yet read. Reads take bytes from the front by moving `start`;
// the space in front is reclaimed when more room is needed, and the capacity doubles, so
// each byte is copied a bounded number of times however it arrives or is read.
class ReceiveBuffer {
public:
    ReceiveBuffer() = default;
    ReceiveBuffer(ReceiveBuffer&& other) noexcept;
    ReceiveBuffer& operator=(ReceiveBuffer&& other) noexcept;
    ReceiveBuffer(const ReceiveBuffer&) = delete;
    ReceiveBuffer& operator=(const ReceiveBuffer&) = delete;
    ~ReceiveBuffer() { clear(); }

    const uint8_t* data() const { return bytes_.get() + start_; }
    uint64_t size() const { return end_ - start_; }
    uint64_t capacity() const { return capacity_; }
    // Room for at least `room` more bytes after the buffered ones; returns where they go,
    // or null when the memory cannot be had.
    uint8_t* reserve(uint64_t room);
    // Room for up to `wanted` more bytes at end(): what is free, else what one doubling
    // gives within kNetReceiveLimit and kNetReceiveTotalLimit. How much was made (0 when
    // a bound leaves none); sets out_of_memory when the memory could not be had.
    uint64_t make_room(uint64_t wanted, bool& out_of_memory);
    uint8_t* end() { return bytes_.get() + end_; }
    void commit(uint64_t count) { end_ += count; }
    // Removes bytes from the front; an emptied large buffer gives its memory back.
    void consume(uint64_t count);
    void clear();

    // The capacity of every receive buffer together (program thread only).
    static uint64_t total_capacity() { return total_capacity_; }

private:
    bool grow(uint64_t capacity);

    std::unique_ptr<uint8_t[]> bytes_;
    uint64_t capacity_ = 0;
    uint64_t start_ = 0;
    uint64_t end_ = 0;
    static uint64_t total_capacity_;
};

// One open handle.
struct ConnectionRecord {
    PlatformAddress4 address{};  // as resolved at open, the peer's for an accepted one
    SocketOwner socket;
    uint16_t port = 0;           // the port given at open; a connection copies its host's
    uint8_t disconnected = 0;    // a receive or send failed, or the peer broke the framing; final
    uint8_t read_state = kNetReadOk;
    ReceiveBuffer buffer;
    NetFrameCursor scan;         // how far INPUT # has walked the buffered frames
};

// Kinds and records by index, and the released indexes (the latest is reused first).
struct ConnectionTable {
    std::vector<ConnectionKind> kinds;
    std::vector<ConnectionRecord> records;
    std::vector<int32_t> released;
};
extern ConnectionTable connection_table;

// The index a handle names when it is open, else -1.
int32_t net_index(int32_t handle);
// The index of a client or connection handle, or -1 after raising error 52.
int32_t net_stream_index(int32_t handle);

// How long an open may take to resolve its host name and to connect, together.
inline constexpr uint32_t kNetConnectTimeout_ms = 10000;

inline constexpr int32_t kErrorInvalidHandle = 258;
