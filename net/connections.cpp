// The connection table: opening hosts and clients from "TCP/IP:" texts, accepting,
// closing, the connected query and the address query.
#include <arpa/inet.h>

#include <chrono>
#include <cstring>
#include <new>
#include <string>

#include <SDL/SDL_net.h>

#include "errors/errors.h"
#include "net/private/net_tables.h"
#include "platform/platform_sockets.h"
#include "numbers/numbers.h"
#include "platform/ascii_case.h"
#include "strings/number_text.h"
#include "strings/strings.h"

ConnectionTable connection_table;

namespace {

constexpr char kPrefix[] = "TCP/IP:";
constexpr int32_t kPrefixLength = 7;

// SDL_net is set up once, before the first open, and still gives a host its listening
// address. Its sockets are not used: they hide the descriptor that poll() needs (its own
// wait is select(), which cannot take descriptors past 1023), and its name lookup, connect
// and send block with no bound and no way to answer the stop request. The sockets of
// platform/ do all of that.
bool net_library_ready() {
    static const bool ready = SDLNet_Init() == 0;
    return ready;
}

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

std::string dotted(const PlatformAddress4& address) {
    const auto* b = reinterpret_cast<const uint8_t*>(&address.host);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

BasicString* temporary_text(const std::string& text) {
    BasicString* s = string_new_from_bytes(text.data(), text.size());
    return s != nullptr ? s : string_new(0, true);
}

// Name lookups and connects give up at the stop request, so closing the window is not
// held up by a host that does not answer.
const std::atomic<uint8_t>* stop_flag() { return &error_state.stop_requested; }

}  // namespace

// ---------------------------------------------------------------------------------------
// Receive buffer
// ---------------------------------------------------------------------------------------

uint64_t ReceiveBuffer::total_capacity_ = 0;

ReceiveBuffer::ReceiveBuffer(ReceiveBuffer&& other) noexcept
    : bytes_(std::move(other.bytes_)), capacity_(other.capacity_), start_(other.start_), end_(other.end_) {
    other.capacity_ = other.start_ = other.end_ = 0;
}

ReceiveBuffer& ReceiveBuffer::operator=(ReceiveBuffer&& other) noexcept {
    if (this != &other) {
        clear();
        bytes_ = std::move(other.bytes_);
        capacity_ = other.capacity_;
        start_ = other.start_;
        end_ = other.end_;
        other.capacity_ = other.start_ = other.end_ = 0;
    }
    return *this;
}

bool ReceiveBuffer::grow(uint64_t capacity) {
    const uint64_t held = size();
    std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[capacity]);
    if (bigger == nullptr) return false;
    if (held > 0) std::memcpy(bigger.get(), bytes_.get() + start_, held);
    bytes_ = std::move(bigger);
    total_capacity_ += capacity - capacity_;
    capacity_ = capacity;
    start_ = 0;
    end_ = held;
    return true;
}

uint8_t* ReceiveBuffer::reserve(uint64_t room) {
    if (capacity_ - end_ >= room) return bytes_.get() + end_;
    const uint64_t held = size();
    if (start_ > 0 && capacity_ - held >= room && start_ >= held) {
        // Enough space in front, and no more bytes to move than were read since the
        // last move: slide them down.
        std::memmove(bytes_.get(), bytes_.get() + start_, held);
        start_ = 0;
        end_ = held;
        return bytes_.get() + end_;
    }
    uint64_t capacity = capacity_ < 512 ? 1024 : capacity_ * 2;
    while (capacity - held < room) capacity *= 2;
    if (!grow(capacity)) return nullptr;
    return bytes_.get() + end_;
}

uint64_t ReceiveBuffer::make_room(uint64_t wanted, bool& out_of_memory) {
    const uint64_t held = size();
    if (held >= kNetReceiveLimit) return 0;
    if (wanted > kNetReceiveLimit - held) wanted = kNetReceiveLimit - held;
    const auto given = [&] { return capacity_ - end_ < wanted ? capacity_ - end_ : wanted; };
    if (capacity_ > end_) return given();
    if (start_ > 0 && start_ >= held) {
        // Space in front, and no more bytes to move than were read since the last move.
        std::memmove(bytes_.get(), bytes_.get() + start_, held);
        start_ = 0;
        end_ = held;
        return given();
    }
    // Full: double, but never past the bound of one buffer nor past what all buffers
    // together may still take. A buffer grows only as bytes keep coming, so thousands of
    // quiet connections keep small buffers.
    uint64_t capacity = capacity_ < 512 ? 1024 : capacity_ * 2;
    if (capacity > kNetReceiveLimit) capacity = kNetReceiveLimit;
    const uint64_t others = total_capacity_ - capacity_;
    if (others >= kNetReceiveTotalLimit) capacity = capacity_;
    else if (capacity > kNetReceiveTotalLimit - others) capacity = kNetReceiveTotalLimit - others;
    if (capacity <= capacity_ || capacity <= held) {
        // No growth allowed: only the read bytes in front can be reclaimed.
        if (start_ > 0) {
            std::memmove(bytes_.get(), bytes_.get() + start_, held);
            start_ = 0;
            end_ = held;
        }
        return given();
    }
    if (!grow(capacity)) {
        out_of_memory = true;
        return 0;
    }
    return given();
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
    total_capacity_ -= capacity_;
    bytes_.reset();
    capacity_ = start_ = end_ = 0;
}

// ---------------------------------------------------------------------------------------
// Table lookups
// ---------------------------------------------------------------------------------------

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
    IPaddress listening{};   // every interface
    if (!net_library_ready() || SDLNet_ResolveHost(&listening, nullptr, port) != 0) return 0;
    const PlatformAddress4 ip{listening.host, listening.port};
    SocketOwner socket(platform_socket_listen(ip));
    if (!socket.open()) return 0;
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
    // Looking the name up and connecting share one bound, and both leave at the stop
    // request. A name with a zero byte in it names no host.
    if (!net_library_ready()) return 0;
    const auto start = std::chrono::steady_clock::now();
    PlatformAddress4 ip{};
    ip.port = htons(port);
    if (!platform_socket_resolve(host, kNetConnectTimeout_ms, stop_flag(), ip.host)) return 0;
    const auto spent_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (spent_ms >= kNetConnectTimeout_ms) return 0;
    SocketOwner socket(platform_socket_connect(ip, kNetConnectTimeout_ms - static_cast<uint32_t>(spent_ms), stop_flag()));
    if (!socket.open()) return 0;
    const int32_t index = take_index(ConnectionKind::client);
    ConnectionRecord& r = connection_table.records[static_cast<size_t>(index)];
    r.address = ip;
    r.socket = std::move(socket);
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
    PlatformAddress4 peer{};
    SocketOwner socket(platform_socket_accept(connection_table.records[static_cast<size_t>(host_index)].socket.get(), peer));
    if (!socket.open()) return 0;
    const uint16_t port = connection_table.records[static_cast<size_t>(host_index)].port;
    const int32_t index = take_index(ConnectionKind::connection);
    ConnectionRecord& r = connection_table.records[static_cast<size_t>(index)];
    r.address = peer;
    r.socket = std::move(socket);
    r.port = port;
    return handle_of(index);
}

namespace {

void close_index(int32_t index) {
    connection_table.records[static_cast<size_t>(index)] = ConnectionRecord{};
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
            PlatformAddress4 local{};
            found = platform_socket_resolve("localhost", kNetConnectTimeout_ms, stop_flag(), local.host) ? dotted(local)
                                                                                                       : "127.0.0.1";
        }
        text += found;
    } else {
        // The peer's address as learnt when the connection was made.
        text += dotted(r.address);
    }
    return temporary_text(text);
}
