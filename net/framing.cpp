// The message framing of PRINT # and INPUT # on connections: frame headers with their
// length codes, and the scanner that finds a whole message in received bytes.
#include <cstring>

#include "net/net.h"

uint8_t net_frame_code(uint64_t length) {
    if (length <= 4) return static_cast<uint8_t>(length);
    if (length <= 0xFF) return 5;
    if (length <= 0xFFFF) return 6;
    return 7;
}

int32_t net_frame_header(uint64_t length, bool continued, uint8_t* out) {
    const uint8_t code = net_frame_code(length);
    out[0] = static_cast<uint8_t>(code | (continued ? kNetFrameContinued : 0));
    const int32_t field = code == 5 ? 1 : code == 6 ? 2 : code == 7 ? 4 : 0;
    for (int32_t i = 0; i < field; ++i) out[1 + i] = static_cast<uint8_t>(length >> (8 * i));
    return 1 + field;
}

namespace {

// Size of the length field for a code, and the data length a frame announces.
int32_t field_size(uint8_t code) { return code == 5 ? 1 : code == 6 ? 2 : code == 7 ? 4 : 0; }

uint64_t announced_length(uint8_t code, const uint8_t* field) {
    if (code <= 4) return code;
    uint64_t length = 0;
    for (int32_t i = 0; i < field_size(code); ++i) length |= static_cast<uint64_t>(field[i]) << (8 * i);
    return length;
}

}  // namespace

NetMessageState net_scan_message(const uint8_t* bytes, uint64_t length, NetFrameCursor& cursor,
                                 uint64_t max_length) {
    for (;;) {
        const uint64_t at = cursor.offset;
        if (at >= length) return NetMessageState::incomplete;
        const uint8_t header = bytes[at];
        if (header & kNetFrameReserved) return NetMessageState::malformed;
        const uint8_t code = header & kNetFrameCodeMask;
        const int32_t field = field_size(code);
        // Every comparison is made against what is buffered, so a length field claiming
        // gigabytes only means "not yet".
        if (length - at - 1 < static_cast<uint64_t>(field)) return NetMessageState::incomplete;
        const uint64_t data = announced_length(code, bytes + at + 1);
        const uint64_t data_start = at + 1 + static_cast<uint64_t>(field);
        // Known as soon as the length field is: no waiting for data that cannot fit.
        if (data_start > max_length || data > max_length - data_start) return NetMessageState::too_long;
        if (length - data_start < data) return NetMessageState::incomplete;
        cursor.offset = data_start + data;
        cursor.data_length += data;
        if (!(header & kNetFrameContinued)) return NetMessageState::complete;
    }
}

void net_frame_data(const uint8_t* bytes, uint64_t at, uint64_t& data_start, uint64_t& data_length) {
    const uint8_t code = bytes[at] & kNetFrameCodeMask;
    data_length = announced_length(code, bytes + at + 1);
    data_start = at + 1 + static_cast<uint64_t>(field_size(code));
}

void net_collect_message(const uint8_t* bytes, uint64_t end, uint8_t* out) {
    net_walk_message(bytes, end, [&](const uint8_t* data, uint64_t count) {
        if (count > 0) std::memcpy(out, data, count);
        out += count;
        return true;
    });
}

bool net_is_dotted_address(const uint8_t* text, int64_t length) {
    int32_t groups = 0;
    int64_t i = 0;
    while (groups < 4) {
        int32_t digits = 0;
        int32_t value = 0;
        while (i < length && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            value = value * 10 + (text[i] - '0');
            ++digits;
            ++i;
        }
        if (digits < 1 || digits > 3 || value > 255) return false;
        ++groups;
        if (groups == 4) break;
        if (i >= length || text[i] != '.') return false;
        ++i;
    }
    return i == length;
}
