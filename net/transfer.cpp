// Data over clients and connections: receiving into the buffer, GET and PUT of raw
// bytes, PRINT # frames, INPUT # of whole messages, and EOF.
#include <cerrno>
#include <cstring>

#include "errors/errors.h"
#include "net/private/net_tables.h"
#include "platform/platform_sockets.h"
#include "strings/data_read.h"
#include "strings/strings.h"

namespace {

// Bytes asked of the socket at a time.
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

// Sends everything or marks the connection as gone. A peer that does not read holds the
// send up until the stop request, which then ends it like a failed send: a message cut
// in the middle leaves the stream unusable anyway.
void send_all(ConnectionRecord& r, const PlatformSendPiece* pieces, int32_t count) {
    if (r.disconnected) return;
    uint64_t total = 0;
    for (int32_t i = 0; i < count; ++i) total += pieces[i].length;
    if (total == 0) return;
    if (platform_socket_send(r.socket.get(), pieces, count, &error_state.stop_requested) < total) r.disconnected = 1;
}

// The peer broke the framing (reserved header bits, or a message no receive buffer can
// hold): the stream cannot be followed past it, so the connection ends as if the peer had
// gone. Whole messages before it were already read; the bytes from it on stay for GET.
void end_broken_stream(ConnectionRecord& r) {
    r.disconnected = 1;
    platform_socket_shutdown(r.socket.get());
}

// The next whole message of a client or connection: true with its frames' end and data
// size in the record's scan cursor; false (read state 2) when none is complete.
bool next_message(int32_t index) {
    ConnectionRecord& r = record(index);
    // A message already whole in the buffer needs no look at the socket: many messages
    // that arrived together are read without a system call each.
    NetMessageState state = net_scan_message(r.buffer.data(), r.buffer.size(), r.scan, kNetReceiveLimit);
    if (state == NetMessageState::complete) return true;
    if (state == NetMessageState::incomplete) {
        net_receive(index);
        state = net_scan_message(r.buffer.data(), r.buffer.size(), r.scan, kNetReceiveLimit);
        if (state == NetMessageState::complete) return true;
    }
    if (state != NetMessageState::incomplete) end_broken_stream(r);
    r.read_state = kNetReadNoMessage;
    return false;
}

}  // namespace

void net_receive(int32_t index) {
    ConnectionRecord& r = record(index);
    if (r.disconnected || !r.socket.open()) return;
    // Reads until the socket has nothing more, so a peer's last bytes and its close that
    // arrived together are both seen by one call.
    uint64_t taken = 0;
    while (taken < kReceivePerCall) {
        bool out_of_memory = false;
        const uint64_t room = r.buffer.make_room(kReceiveChunk, out_of_memory);
        if (out_of_memory) {
            error_raise(kErrorOutOfMemory);
            return;
        }
        if (room == 0) return;   // a bound is reached; the peer waits until the program reads
        const int64_t got = platform_socket_receive(r.socket.get(), r.buffer.end(), room);
        if (got == -EAGAIN) return;
        if (got < 1) {
            r.disconnected = 1;
            return;
        }
        r.buffer.commit(static_cast<uint64_t>(got));
        taken += static_cast<uint64_t>(got);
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
    const PlatformSendPiece piece{data, static_cast<uint64_t>(length)};
    send_all(record(index), &piece, 1);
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
    // The whole frame goes out in one send, gathered from where its parts lie, so the peer
    // never sees a header without the promise of its data behind it.
    uint8_t header[kNetFrameHeaderMax];
    static constexpr uint8_t kSpace = ' ';
    const PlatformSendPiece pieces[] = {
        {header, static_cast<uint64_t>(net_frame_header(data, !zone && !new_line, header))},
        {text, static_cast<uint64_t>(length)},
        {&kSpace, space_after ? 1u : 0u},
    };
    send_all(r, pieces, 3);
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
    // The message holds one number item: leading blanks, then the number; what follows
    // it is not read. Its data is walked where it lies, frame by frame.
    NumberScan scan;
    bool in_number = false;
    net_walk_message(r.buffer.data(), found.offset, [&](const uint8_t* bytes, uint64_t count) {
        for (uint64_t i = 0; i < count; ++i) {
            if (!in_number && bytes[i] == ' ') continue;
            in_number = true;
            if (!number_scan_feed(scan, bytes[i])) return false;
        }
        return true;
    });
    consume(r, found.offset);
    r.read_state = kNetReadOk;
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
