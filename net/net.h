// TCP/IP connections: listening hosts, clients and accepted connections (sockets from
// platform/), named by negative handles; raw bytes (GET/PUT) and framed messages (PRINT #/
// INPUT #) over them, the "TCP/IP:" address query and the external-address lookup.
// Everything runs on the program thread; no wait outlasts its bound or the stop request.
#pragma once

#include <cstdint>

struct BasicString;

// ---------------------------------------------------------------------------------------
// Handles
// ---------------------------------------------------------------------------------------

// What an index of the connection table holds. A handle is -(index + 1); 0 is never a
// handle and is what a failed open returns.
enum class ConnectionKind : uint8_t { free = 0, host = 1, client = 2, connection = 3 };

// Read state of a client or connection: what the last read found.
inline constexpr uint8_t kNetReadOk = 0;
inline constexpr uint8_t kNetReadShort = 1;       // the last GET found too few bytes
inline constexpr uint8_t kNetReadNoMessage = 2;   // the last INPUT # found no complete message

// "TCP/IP:port" opens a host listening on every interface; 0 on a network failure,
// error 5 for a malformed text.
int32_t net_open_host(const BasicString* address);
// "TCP/IP:port:host" connects out; 0 on a network failure, error 5 for a malformed text.
int32_t net_open_client(const BasicString* address);
// One waiting connection of a host, 0 when nobody waits; error 258 on anything but a host.
int32_t net_accept(int32_t host);
// -1 while the handle is usable, 0 once its peer is gone; error 52 for a non-handle.
int32_t net_connected(int32_t handle);
// "TCP/IP:port:address" of a host (its external address, else its local one) or of the
// peer of a client or connection, as a new temporary string.
BasicString* net_address(int32_t handle);
// The machine's external IPv4 address as told by the IP-echo service, or "" (new
// temporary). Waits at most kNetEchoTimeout_ms.
BasicString* net_external_address();

// Moves the bytes waiting on the socket of table index `index` into its receive buffer.
void net_receive(int32_t index);

// GET of a fixed-size variable: all `length` bytes or none (EOF then gives -1).
void net_get_bytes(int32_t handle, void* data, int64_t length);
// GET of a variable-length string: every buffered byte.
void net_get_string(int32_t handle, BasicString* target);
// PUT: the bytes as they are, no length prefix.
void net_put_bytes(int32_t handle, const void* data, int64_t length);
void net_put_string(int32_t handle, const BasicString* value);

// PRINT # item: one frame, continued unless the item ends the message (zone or new_line).
void net_print(int32_t handle, const uint8_t* text, int64_t length, int32_t space_after, int32_t zone,
               int32_t new_line);
// INPUT # into a string: the next whole message, or "" with EOF -1 when none is complete.
// Every call looks again, so a program polling for messages reads one that arrives later;
// whatever is buffered is delivered before a closed connection reports its end.
void net_input_string(int32_t handle, BasicString* target);
// INPUT # into a number described by an INPUT type word: true when a complete message
// was read and its number stored in target; false leaves target unchanged (EOF -1).
bool net_input_number(int32_t handle, uint32_t type_word, long double& target);
// The same for callers that store the returned value: 0 when no message was complete.
long double net_input_number_value(int32_t handle, uint32_t type_word);
// EOF: -1 when the last read came up short, else 0; error 52 for a non-connection.
int32_t net_eof(int32_t handle);
// CLOSE of one handle; a number naming nothing open is ignored.
void net_close(int32_t handle);
// Closes every open handle in index order, whatever error is pending (END and exit).
void net_close_all();

// ---------------------------------------------------------------------------------------
// Message framing
// ---------------------------------------------------------------------------------------

inline constexpr uint8_t kNetFrameContinued = 0x80;
inline constexpr uint8_t kNetFrameReserved = 0x78;   // bits 3-6, always 0
inline constexpr uint8_t kNetFrameCodeMask = 0x07;
inline constexpr int32_t kNetFrameHeaderMax = 5;     // header byte + 4-byte length
inline constexpr uint64_t kNetFrameMaxLength = 0xFFFFFFFFu;

// The smallest length code that holds `length` data bytes (at most kNetFrameMaxLength).
uint8_t net_frame_code(uint64_t length);
// Writes the header byte and length field of a frame into out (kNetFrameHeaderMax bytes
// of room); returns how many bytes were written.
int32_t net_frame_header(uint64_t length, bool continued, uint8_t* out);

enum class NetMessageState : uint8_t { complete, incomplete, malformed, too_long };

// Where a scan of a receive buffer stopped: the offset of the first frame not yet known
// to be whole, and the data bytes of the whole frames before it. Scans resume from it, so
// a message arriving in many pieces is walked once.
struct NetFrameCursor {
    uint64_t offset = 0;
    uint64_t data_length = 0;
};

// Walks frames of bytes[0, length) from the cursor. complete: the cursor's offset ends
// the first message and data_length is its size. incomplete: a length field or data not
// yet buffered. malformed: a header with reserved bits set. too_long: the message's
// frames, headers and data together, would end beyond max_length bytes (a message no
// buffer of that size can ever hold whole). Reads only inside the bytes and allocates
// nothing, whatever a length field claims.
NetMessageState net_scan_message(const uint8_t* bytes, uint64_t length, NetFrameCursor& cursor,
                                 uint64_t max_length = UINT64_MAX);
// Where the data of the whole frame at bytes[at] starts, and its length.
void net_frame_data(const uint8_t* bytes, uint64_t at, uint64_t& data_start, uint64_t& data_length);
// Hands the data of each frame of the complete message in bytes[0, end) to
// take(data, count), in order, until take returns false.
template <typename Take>
void net_walk_message(const uint8_t* bytes, uint64_t end, Take&& take) {
    uint64_t at = 0;
    while (at < end) {
        uint64_t data_start = 0;
        uint64_t data_length = 0;
        net_frame_data(bytes, at, data_start, data_length);
        if (!take(bytes + data_start, data_length)) return;
        at = data_start + data_length;
    }
}
// Copies the data of the complete message in bytes[0, end) into out (room for the
// data_length the scan reported).
void net_collect_message(const uint8_t* bytes, uint64_t end, uint8_t* out);

// ---------------------------------------------------------------------------------------
// The IP-echo service
// ---------------------------------------------------------------------------------------

// BASIC_IP_ECHO names the service as "host" or "host:port"; unset or empty means the
// default below. The service answers "GET /n09230945.asp" with the caller's address.
inline constexpr char kNetEchoEnvironment[] = "BASIC_IP_ECHO";
inline constexpr char kNetEchoDefaultHost[] = "ipecho.net";
inline constexpr uint16_t kNetEchoDefaultPort = 80;
inline constexpr uint32_t kNetEchoTimeout_ms = 5000;

// True when text is a dotted IPv4 address: four groups of 1-3 digits, each at most 255.
bool net_is_dotted_address(const uint8_t* text, int64_t length);
