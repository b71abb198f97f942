// The connection table: opening hosts and clients from "TCP/IP:" texts, accepting,
// closing, the connected query and the address query.
#include <cstring>
#include <string>

#include "errors/errors.h"
#include "net/private/net_tables.h"
#include "numbers/numbers.h"
#include "platform/ascii_case.h"
#include "strings/number_text.h"
#include "strings/strings.h"

ConnectionTable connection_table;

namespace {

constexpr char kPrefix[] = "TCP/IP:";
constexpr int32_t kPrefixLength = 7;

bool has_prefix(const BasicString* text) {
    if (text == nullptr || text->length < kPrefixLength) return false;
    for (int32_t i = 0; i < kPrefixLength; ++i) {
        if (platform_ascii_upper(text->text[i]) != static_cast<uint8_t>(kPrefix[i])) return false;
    }
    return true;
}

// VAL of a piece of the text, converted to an integer and kept to 16 bits.
uint16_t port_from(const uint8_t* text, int32_t length) {
    const long double value = number_parse_bytes(text, length);
    return static_cast<uint16_t>(number_to_int32_double(static_cast<double>(value)));
}

int32_t take_index(ConnectionKind kind) {
    ConnectionTable& t = connection_table;
    int32_t index;
    if (!t.released.empty()) {
        index = t.released.back();
        t.released.pop_back();
    } else {
        index = static_cast<int32_t>(t.kinds.size());
        t.kinds.push_back(ConnectionKind::free);
        t.records.emplace_back();
    }
    t.kinds[static_cast<size_t>(index)] = kind;
    t.records[static_cast<size_t>(index)] = ConnectionRecord{};
    return index;
}

int32_t handle_of(int32_t index) { return -(index + 1); }

std::string dotted(const IPaddress& address) {
    const auto* b = reinterpret_cast<const uint8_t*>(&address.host);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

BasicString* temporary_text(const std::string& text) {
    BasicString* s = string_new_from_bytes(text.data(), text.size());
    return s != nullptr ? s : string_new(0, true);
}

// A one-socket set holding `socket`, or null.
SocketSetOwner set_for(_TCPsocket* socket) {
    SocketSetOwner set(SDLNet_AllocSocketSet(1));
    if (set != nullptr && SDLNet_TCP_AddSocket(set.get(), socket) < 0) set.reset();
    return set;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Receive buffer
// ---------------------------------------------------------------------------------------

uint8_t* ReceiveBuffer::reserve(uint64_t room) {
    if (capacity_ - end_ >= room) return bytes_.get() + end_;
    const uint64_t held = size();
    if (start_ > 0 && capacity_ - held >= room && start_ >= held) {
        // Enough space in front, and no more bytes to move than were read since the
        // last move: slide them down.
        std::memmove(bytes_.get(), bytes_.get() + start_, held);
    } else {
        uint64_t capacity = capacity_ < 512 ? 1024 : capacity_ * 2;
        while (capacity - held < room) capacity *= 2;
        std::unique_ptr<uint8_t[]> bigger(new uint8_t[capacity]);
        if (held > 0) std::memcpy(bigger.get(), bytes_.get() + start_, held);
        bytes_ = std::move(bigger);
        capacity_ = capacity;
    }
    start_ = 0;
    end_ = held;
    return bytes_.get() + end_;
}

void ReceiveBuffer::consume(uint64_t count) {
    start_ += count < size() ? count : size();
    if (start_ == end_) {
        start_ = end_ = 0;
        // An idle connection does not keep the memory of one large burst.
        if (capacity_ > (uint64_t{1} << 20)) clear();
    }
}

void ReceiveBuffer::clear() {
    bytes_.reset();
    capacity_ = start_ = end_ = 0;
}

// ---------------------------------------------------------------------------------------
// Table lookups
// ---------------------------------------------------------------------------------------

bool net_ready() {
    static bool ready = false;
    if (!ready) ready = SDLNet_Init() == 0;
    return ready;
}

int32_t net_index(int32_t handle) {
    if (handle >= 0) return -1;
    const int64_t index = -static_cast<int64_t>(handle) - 1;
    if (index >= static_cast<int64_t>(connection_table.kinds.size())) return -1;
    if (connection_table.kinds[static_cast<size_t>(index)] == ConnectionKind::free) return -1;
    return static_cast<int32_t>(index);
}

int32_t net_stream_index(int32_t handle) {
    const int32_t index = net_index(handle);
    if (index < 0 || connection_table.kinds[static_cast<size_t>(index)] == ConnectionKind::host) {
        error_raise(kErrorBadFileNameOrNumber);
        return -1;
    }
    return index;
}

// ---------------------------------------------------------------------------------------
// Opening, accepting and closing
// ---------------------------------------------------------------------------------------

int32_t net_open_host(const BasicString* address) {
    if (error_pending()) return 0;
    if (!has_prefix(address)) {
        error_raise(kErrorIllegalFunctionCall);
        return 0;
    }
    const uint16_t port = port_from(address->text + kPrefixLength, address->length - kPrefixLength);
    if (!net_ready()) return 0;
    IPaddress ip{};
    if (SDLNet_ResolveHost(&ip, nullptr, port) != 0) return 0;
    SocketOwner socket(SDLNet_TCP_Open(&ip));
    if (socket == nullptr) return 0;
    const int32_t index = take_index(ConnectionKind::host);
    ConnectionRecord& r = connection_table.records[static_cast<size_t>(index)];
    r.address = ip;
    r.socket = std::move(socket);
    r.port = port;
    return handle_of(index);
}

int32_t net_open_client(const BasicString* address) {
    if (error_pending()) return 0;
    if (!has_prefix(address)) {
        error_raise(kErrorIllegalFunctionCall);
        return 0;
    }
    const uint8_t* rest = address->text + kPrefixLength;
    const int32_t rest_length = address->length - kPrefixLength;
    const void* colon = std::memchr(rest, ':', static_cast<size_t>(rest_length));
    if (colon == nullptr) {
        error_raise(kErrorIllegalFunctionCall);
        return 0;
    }
    const auto port_length = static_cast<int32_t>(static_cast<const uint8_t*>(colon) - rest);
    const std::string host(reinterpret_cast<const char*>(rest) + port_length + 1,
                           static_cast<size_t>(rest_length - port_length - 1));
    if (host.empty()) {
        error_raise(kErrorIllegalFunctionCall);
        return 0;
    }
    const uint16_t port = port_from(rest, port_length);
    if (!net_ready()) return 0;
    // A name with a zero byte in it names no host.
    if (host.find('\0') != std::string::npos) return 0;
    IPaddress ip{};
    if (SDLNet_ResolveHost(&ip, host.c_str(), port) != 0) return 0;
    SocketOwner socket(SDLNet_TCP_Open(&ip));
    if (socket == nullptr) return 0;
    SocketSetOwner set = set_for(socket.get());
    if (set == nullptr) return 0;
    const int32_t index = take_index(ConnectionKind::client);
    ConnectionRecord& r = connection_table.records[static_cast<size_t>(index)];
    r.address = ip;
    r.socket = std::move(socket);
    r.socket_set = std::move(set);
    r.port = port;
    return handle_of(index);
}

int32_t net_accept(int32_t host) {
    if (error_pending()) return 0;
    const int32_t host_index = net_index(host);
    if (host_index < 0 || connection_table.kinds[static_cast<size_t>(host_index)] != ConnectionKind::host) {
        error_raise(kErrorInvalidHandle);
        return 0;
    }
    SocketOwner socket(SDLNet_TCP_Accept(connection_table.records[static_cast<size_t>(host_index)].socket.get()));
    if (socket == nullptr) return 0;
    SocketSetOwner set = set_for(socket.get());
    if (set == nullptr) return 0;
    const uint16_t port = connection_table.records[static_cast<size_t>(host_index)].port;
    const int32_t index = take_index(ConnectionKind::connection);
    ConnectionRecord& r = connection_table.records[static_cast<size_t>(index)];
    if (const IPaddress* peer = SDLNet_TCP_GetPeerAddress(socket.get())) r.address = *peer;
    r.socket = std::move(socket);
    r.socket_set = std::move(set);
    r.port = port;
    return handle_of(index);
}

namespace {

void close_index(int32_t index) {
    ConnectionRecord& r = connection_table.records[static_cast<size_t>(index)];
    if (r.socket_set != nullptr && r.socket != nullptr) SDLNet_TCP_DelSocket(r.socket_set.get(), r.socket.get());
    r.socket_set.reset();
    r.socket.reset();
    r = ConnectionRecord{};
    connection_table.kinds[static_cast<size_t>(index)] = ConnectionKind::free;
    connection_table.released.push_back(index);
}

}  // namespace

void net_close(int32_t handle) {
    if (error_pending()) return;
    const int32_t index = net_index(handle);
    if (index >= 0) close_index(index);
}

void net_close_all() {
    for (size_t i = 0; i < connection_table.kinds.size(); ++i) {
        if (connection_table.kinds[i] != ConnectionKind::free) close_index(static_cast<int32_t>(i));
    }
}

// ---------------------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------------------

int32_t net_connected(int32_t handle) {
    if (error_pending()) return 0;
    const int32_t index = net_index(handle);
    if (index < 0) {
        error_raise(kErrorBadFileNameOrNumber);
        return 0;
    }
    if (connection_table.kinds[static_cast<size_t>(index)] == ConnectionKind::host) return -1;
    net_receive(index);
    return connection_table.records[static_cast<size_t>(index)].disconnected ? 0 : -1;
}

BasicString* net_address(int32_t handle) {
    if (error_pending()) return string_new(0, true);
    const int32_t index = net_index(handle);
    if (index < 0) {
        error_raise(kErrorBadFileNameOrNumber);
        return string_new(0, true);
    }
    const ConnectionRecord& r = connection_table.records[static_cast<size_t>(index)];
    std::string text = std::string(kPrefix) + std::to_string(r.port) + ":";
    if (connection_table.kinds[static_cast<size_t>(index)] == ConnectionKind::host) {
        const int32_t mark = string_temporary_mark();
        const BasicString* external = net_external_address();
        std::string found(reinterpret_cast<const char*>(external->text), static_cast<size_t>(external->length));
        string_release_temporaries(mark, 0);
        if (found.empty()) {
            // The local address is what "localhost" names; a machine whose name table
            // lacks that entry (a bare container or chroot) still has the loopback
            // address, so the host does not lose its address over it.
            IPaddress local{};
            found = SDLNet_ResolveHost(&local, "localhost", 0) == 0 ? dotted(local) : "127.0.0.1";
        }
        text += found;
    } else {
        const IPaddress* peer = SDLNet_TCP_GetPeerAddress(r.socket.get());
        if (peer == nullptr) return string_new(0, true);
        text += dotted(*peer);
    }
    return temporary_text(text);
}
