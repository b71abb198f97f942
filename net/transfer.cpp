// Data over clients and connections: receiving into the buffer, GET and PUT of raw
// bytes, PRINT # frames, INPUT # of whole messages, and EOF.
#include <climits>
#include <cstring>
#include <vector>

#include "errors/errors.h"
#include "net/private/net_tables.h"
#include "strings/data_read.h"
#include "strings/strings.h"

namespace {

// Bytes asked of the socket at a time; a receive that comes back short has emptied it.
constexpr uint64_t kReceiveChunk = 256 * 1024;
// One receive call takes at most this much, so a peer that never pauses cannot keep a
// statement from returning.
constexpr uint64_t kReceivePerCall = 16 * 1024 * 1024;

ConnectionRecord& record(int32_t index) { return connection_table.records[static_cast<size_t>(index)]; }

// Removes bytes from the front of the buffer; a scan in progress starts over.
void consume(ConnectionRecord& r, uint64_t count) {
    r.buffer.consume(count);
    r.scan = NetFrameCursor{};
}

// Sends everything or marks the connection as gone.
void send_all(ConnectionRecord& r, const uint8_t* data, uint64_t length) {
    while (length > 0 && !r.disconnected) {
        const int piece = length > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
        if (SDLNet_TCP_Send(r.socket.get(), data, piece) < piece) r.disconnected = 1;
        data += piece;
        length -= static_cast<uint64_t>(piece);
    }
}

// The next whole message of a client or connection: true with its frames' end and data
// size in the record's scan cursor; false (read state 2) when none is complete.
bool next_message(int32_t index) {
    ConnectionRecord& r = record(index);
    // A message already whole in the buffer needs no look at the socket: many messages
    // that arrived together are read without a system call each.
    if (net_scan_message(r.buffer.data(), r.buffer.size(), r.scan) == NetMessageState::complete) return true;
    net_receive(index);
    if (net_scan_message(r.buffer.data(), r.buffer.size(), r.scan) != NetMessageState::complete) {
        r.read_state = kNetReadNoMessage;
        return false;
    }
    return true;
}

// Scratch space for building frames and gathering message text (program thread only).
std::vector<uint8_t>& scratch() {
    static std::vector<uint8_t> bytes;
    return bytes;
}

}  // namespace

void net_receive(int32_t index) {
    ConnectionRecord& r = record(index);
    if (r.disconnected || r.socket_set == nullptr) return;
    uint64_t taken = 0;
    while (taken < kReceivePerCall) {
        const int ready = SDLNet_CheckSockets(r.socket_set.get(), 0);
        if (ready < 0) {
            r.disconnected = 1;
            return;
        }
        if (ready == 0) return;
        const uint64_t held = r.buffer.size();
        if (held >= kNetReceiveLimit) return;
        const uint64_t room = kNetReceiveLimit - held < kReceiveChunk ? kNetReceiveLimit - held : kReceiveChunk;
        uint8_t* into = r.buffer.reserve(room);
        const int got = SDLNet_TCP_Recv(r.socket.get(), into, static_cast<int>(room));
        if (got < 1) {
            r.disconnected = 1;
            return;
        }
        r.buffer.commit(static_cast<uint64_t>(got));
        taken += static_cast<uint64_t>(got);
        if (static_cast<uint64_t>(got) < room) return;
    }
}

void net_get_bytes(int32_t handle, void* data, int64_t length) {
    if (error_pending()) return;
    const int32_t index = net_stream_index(handle);
    if (index < 0) return;
    if (length < 0) {
        error_raise(kErrorIllegalFunctionCall);
        return;
    }
    ConnectionRecord& r = record(index);
    net_receive(index);
    if (r.buffer.size() < static_cast<uint64_t>(length)) {
        r.read_state = kNetReadShort;
        return;
    }
    if (length > 0) std::memcpy(data, r.buffer.data(), static_cast<size_t>(length));
    consume(r, static_cast<uint64_t>(length));
    r.read_state = kNetReadOk;
}

void net_get_string(int32_t handle, BasicString* target) {
    if (error_pending()) return;
    const int32_t index = net_stream_index(handle);
    if (index < 0) return;
    ConnectionRecord& r = record(index);
    net_receive(index);
    string_assign_bytes(target, r.buffer.data(), r.buffer.size());
    consume(r, r.buffer.size());
    r.read_state = kNetReadOk;
}

void net_put_bytes(int32_t handle, const void* data, int64_t length) {
    if (error_pending()) return;
    const int32_t index = net_stream_index(handle);
    if (index < 0) return;
    if (length < 0) {
        error_raise(kErrorIllegalFunctionCall);
        return;
    }
    send_all(record(index), static_cast<const uint8_t*>(data), static_cast<uint64_t>(length));
}

void net_put_string(int32_t handle, const BasicString* value) {
    const int64_t length = value != nullptr ? value->length : 0;
    net_put_bytes(handle, length > 0 ? value->text : nullptr, length);
}

void net_print(int32_t handle, const uint8_t* text, int64_t length, int32_t space_after, int32_t zone,
               int32_t new_line) {
    if (error_pending()) return;
    const int32_t index = net_stream_index(handle);
    if (index < 0) return;
    ConnectionRecord& r = record(index);
    if (r.disconnected) return;
    if (length < 0) length = 0;
    if (length == 0 && !new_line) return;
    const uint64_t data = static_cast<uint64_t>(length) + (space_after ? 1 : 0);
    // The whole frame goes out in one send, so the peer never sees a header without the
    // promise of its data behind it.
    std::vector<uint8_t>& frame = scratch();
    frame.resize(kNetFrameHeaderMax + data);
    const int32_t header = net_frame_header(data, !zone && !new_line, frame.data());
    if (length > 0) std::memcpy(frame.data() + header, text, static_cast<size_t>(length));
    if (space_after) frame[static_cast<size_t>(header + length)] = ' ';
    send_all(r, frame.data(), static_cast<uint64_t>(header) + data);
}

void net_input_string(int32_t handle, BasicString* target) {
    if (error_pending()) return;
    const int32_t index = net_stream_index(handle);
    if (index < 0) return;
    if (!next_message(index)) {
        string_assign_bytes(target, nullptr, 0);
        return;
    }
    ConnectionRecord& r = record(index);
    const NetFrameCursor found = r.scan;
    if (target != nullptr) {
        BasicString* value = string_new_for_text(found.data_length);
        if (value != nullptr) {
            net_collect_message(r.buffer.data(), found.offset, value->text);
            string_assign(target, value);
        }
    }
    consume(r, found.offset);
    r.read_state = kNetReadOk;
}

bool net_input_number(int32_t handle, uint32_t type_word, long double& target) {
    if (error_pending()) return false;
    const int32_t index = net_stream_index(handle);
    if (index < 0) return false;
    if (!next_message(index)) return false;
    ConnectionRecord& r = record(index);
    const NetFrameCursor found = r.scan;
    std::vector<uint8_t>& text = scratch();
    text.resize(found.data_length);
    net_collect_message(r.buffer.data(), found.offset, text.data());
    consume(r, found.offset);
    r.read_state = kNetReadOk;

    // The message holds one number item: leading blanks, then the number; what follows
    // it is not read.
    size_t at = 0;
    while (at < text.size() && text[at] == ' ') ++at;
    NumberScan scan;
    while (at < text.size() && number_scan_feed(scan, text[at])) ++at;
    if (scan.too_long) {
        error_raise(kErrorOverflow);
        return false;
    }
    long double value = 0;
    const int32_t e = number_scan_convert(scan, type_word, value);
    if (e != 0) {
        error_raise(e);
        return false;
    }
    target = value;
    return true;
}

long double net_input_number_value(int32_t handle, uint32_t type_word) {
    long double value = 0;
    net_input_number(handle, type_word, value);
    return value;
}

int32_t net_eof(int32_t handle) {
    if (error_pending()) return 0;
    const int32_t index = net_stream_index(handle);
    if (index < 0) return 0;
    return record(index).read_state != kNetReadOk ? -1 : 0;
}
