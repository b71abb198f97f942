// Drives INPUT #, GET and EOF of a connection over an arbitrary received byte stream that
// arrives in arbitrary pieces (one byte at a time, all at once, or random cuts), and ends
// with the peer gone. Every read must give what a plain reference decoder says: a whole
// message, "no complete message" (target empty, EOF -1, buffer untouched) or the bytes of
// a GET; nothing is read outside the buffer, and the buffer never grows beyond what has
// arrived, whatever a length field claims. Shared by the fixed-seed unit test and the
// libFuzzer target.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "errors/errors.h"
#include "net/net.h"
#include "net/private/net_tables.h"
#include "strings/strings.h"

namespace net_fuzz {

[[noreturn]] inline void violated(const char* what) {
    std::fprintf(stderr, "connection input invariant broken: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what) {
    if (!ok) violated(what);
}

// The first message of `bytes`, decoded the plain way: true with its data and size in
// bytes, false when it is not whole or a header has reserved bits.
inline bool reference_message(const std::string& bytes, std::string& data, size_t& used) {
    size_t at = 0;
    data.clear();
    for (;;) {
        if (at >= bytes.size()) return false;
        const uint8_t header = static_cast<uint8_t>(bytes[at]);
        if (header & 0x78) return false;
        const int code = header & 7;
        const size_t field = code == 5 ? 1 : code == 6 ? 2 : code == 7 ? 4 : 0;
        if (bytes.size() - at - 1 < field) return false;
        uint64_t length = code <= 4 ? static_cast<uint64_t>(code) : 0;
        for (size_t i = 0; i < field; ++i) length |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[at + 1 + i])) << (8 * i);
        const size_t start = at + 1 + field;
        if (bytes.size() - start < length) return false;
        data.append(bytes, start, static_cast<size_t>(length));
        at = start + static_cast<size_t>(length);
        if (!(header & 0x80)) {
            used = at;
            return true;
        }
    }
}

inline uint64_t next_random(uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// A client record with no socket: its buffer is filled by hand.
inline int32_t fake_connection() {
    ConnectionTable& t = connection_table;
    if (!t.released.empty()) {
        const int32_t index = t.released.back();
        t.released.pop_back();
        t.kinds[static_cast<size_t>(index)] = ConnectionKind::client;
        t.records[static_cast<size_t>(index)] = ConnectionRecord{};
        return -(index + 1);
    }
    t.kinds.push_back(ConnectionKind::client);
    t.records.emplace_back();
    return -static_cast<int32_t>(t.kinds.size());
}

inline void run_one(const uint8_t* data, size_t size) {
    static bool engine = false;
    if (!engine) {
        string_engine_init();
        engine = true;
    }
    if (size < 2) return;
    error_state.error_number = 0;
    const int32_t mark = string_temporary_mark();
    const uint8_t split = data[0];
    uint64_t state = 0x9E3779B97F4A7C15ull ^ data[1];
    data += 2;
    size -= 2;

    const int32_t handle = fake_connection();
    ConnectionRecord& r = connection_table.records[static_cast<size_t>(-handle - 1)];
    BasicString* target = string_new(0, false);
    std::string model;   // the bytes the buffer must hold
    std::string expected;
    uint64_t fed = 0;

    auto verify_buffer = [&] {
        check(r.buffer.size() == model.size(), "buffered size");
        check(model.empty() || std::memcmp(r.buffer.data(), model.data(), model.size()) == 0, "buffered bytes");
        // Only arrived bytes make the buffer grow.
        check(r.buffer.capacity() <= 4 * fed + 2048, "buffer larger than what arrived");
    };
    auto read_once = [&](uint64_t choice) {
        switch (choice % 8) {
        case 0:
        case 1:
        case 2:
        case 3: {   // INPUT # of a string
            size_t used = 0;
            const bool whole = reference_message(model, expected, used);
            net_input_string(handle, target);
            if (whole) {
                check(net_eof(handle) == 0, "a whole message reads with EOF 0");
                check(static_cast<size_t>(target->length) == expected.size() &&
                          std::memcmp(target->text, expected.data(), expected.size()) == 0,
                      "message text");
                model.erase(0, used);
            } else {
                check(net_eof(handle) == -1, "no message gives EOF -1");
                check(target->length == 0, "no message empties the target");
            }
            break;
        }
        case 4: {   // INPUT # of a number
            size_t used = 0;
            const bool whole = reference_message(model, expected, used);
            long double value = 12345;
            const bool stored = net_input_number(handle, 0x20000000 | 64, value);
            check(stored || value == 12345, "the target is kept when nothing was stored");
            check(whole || !stored, "a number only from a whole message");
            check(net_eof(handle) == (whole ? 0 : -1), "EOF after INPUT # of a number");
            check(error_state.error_number == 0 || error_state.error_number == 6, "only overflow");
            error_state.error_number = 0;
            if (whole) model.erase(0, used);
            break;
        }
        case 5: {   // GET of a fixed-size variable
            uint8_t bytes[8];
            const size_t want = static_cast<size_t>(choice >> 8) % 9;
            std::memset(bytes, 0xA5, sizeof bytes);
            net_get_bytes(handle, bytes, static_cast<int64_t>(want));
            if (model.size() >= want) {
                check(net_eof(handle) == 0, "a full GET gives EOF 0");
                check(std::memcmp(bytes, model.data(), want) == 0, "GET bytes");
                model.erase(0, want);
            } else {
                check(net_eof(handle) == -1, "a short GET gives EOF -1");
                check(bytes[0] == 0xA5, "a short GET leaves the variable");
            }
            break;
        }
        default:
            break;
        }
        verify_buffer();
        string_release_temporaries(mark, 0);
    };

    size_t at = 0;
    while (at < size) {
        size_t piece = 1;
        if (split == 1) piece = size - at;
        else if (split > 1) piece = 1 + static_cast<size_t>(next_random(state) % (split * 4u));
        if (piece > size - at) piece = size - at;
        std::memcpy(r.buffer.reserve(piece), data + at, piece);
        r.buffer.commit(piece);
        model.append(reinterpret_cast<const char*>(data) + at, piece);
        at += piece;
        fed += piece;
        const uint64_t reads = next_random(state) % 3;
        for (uint64_t i = 0; i < reads; ++i) read_once(next_random(state));
    }
    // The peer is gone: what is whole is still delivered, then the end.
    r.disconnected = 1;
    for (int i = 0; i < 64; ++i) read_once(next_random(state));
    for (;;) {
        size_t used = 0;
        const bool whole = reference_message(model, expected, used);
        read_once(0);
        if (!whole) break;
    }
    check(net_eof(handle) == -1, "the end after the last message");
    check(net_connected(handle) == 0, "the peer is gone");
    string_free(target);
    net_close(handle);
    check(error_state.error_number == 0, "no error left");
    string_release_temporaries(mark, 0);
}

}  // namespace net_fuzz
