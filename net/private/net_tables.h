// Internals of the network area: the connection table with its records, the receive
// buffer and the owners of SDL_net sockets and socket sets.
#pragma once

#include <SDL/SDL_net.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "net/net.h"

struct SocketCloser {
    void operator()(_TCPsocket* socket) const { SDLNet_TCP_Close(socket); }
};
using SocketOwner = std::unique_ptr<_TCPsocket, SocketCloser>;

struct SocketSetFreer {
    void operator()(_SDLNet_SocketSet* set) const { SDLNet_FreeSocketSet(set); }
};
using SocketSetOwner = std::unique_ptr<_SDLNet_SocketSet, SocketSetFreer>;

// Bytes received and not yet read. Reads take bytes from the front by moving `start`;
// the space in front is reclaimed when more room is needed, and the capacity doubles, so
// each byte is copied a bounded number of times however it arrives or is read.
class ReceiveBuffer {
public:
    const uint8_t* data() const { return bytes_.get() + start_; }
    uint64_t size() const { return end_ - start_; }
    uint64_t capacity() const { return capacity_; }
    // Room for at least `room` more bytes after the buffered ones; returns where they go.
    uint8_t* reserve(uint64_t room);
    void commit(uint64_t count) { end_ += count; }
    // Removes bytes from the front; an emptied large buffer gives its memory back.
    void consume(uint64_t count);
    void clear();

private:
    std::unique_ptr<uint8_t[]> bytes_;
    uint64_t capacity_ = 0;
    uint64_t start_ = 0;
    uint64_t end_ = 0;
};

// One open handle.
struct ConnectionRecord {
    IPaddress address{};         // as resolved at open (network order)
    SocketOwner socket;
    uint16_t port = 0;           // the port given at open; a connection copies its host's
    SocketSetOwner socket_set;   // one-socket set for polling (clients and connections)
    uint8_t disconnected = 0;    // a receive or send failed; final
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
// Initialises SDL_net once; false when it cannot be.
bool net_ready();

// The most bytes a receive buffer holds: beyond it nothing more is taken from the
// socket until the program reads, so a peer that floods is held back by TCP itself.
inline constexpr uint64_t kNetReceiveLimit = uint64_t{1} << 30;

inline constexpr int32_t kErrorInvalidHandle = 258;
