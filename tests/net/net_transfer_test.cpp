// Data between two processes over loopback: GET of too few and then enough bytes, the
// exact bytes of PRINT # frames, INPUT # of strings and numbers from frames split over
// many TCP segments, EOF, a peer that closes or dies right after its last message, and
// the file statements handing negative numbers over.
#include "files/files.h"
#include "keyboard/keyboard.h"
#include "net_fixture.h"

namespace nettest {
namespace {

class NetTransfer : public NetTest {
protected:
    // Size of the receive buffer in the connection record that net_index(h) picks. h must still be
    // open, since closed handles map to -1, as the close tests show.
    size_t buffered(int32_t h) { return connection_table.records[static_cast<size_t>(net_index(h))].buffer.size(); }
};

// Waits until the other side has closed (a read gives 0 or fails).
int wait_closed(int fd) {
    // Reads and throws away anything still arriving. Returns 0 once recv gives 0 or fails, and 91
    // if poll does not report the socket readable within 30 seconds, so a wait that runs out shows
    // as a distinct exit code.
    char b[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 30000) != 1) return 91;
        if (recv(fd, b, sizeof b, 0) <= 0) return 0;
    }
}

TEST_F(NetTransfer, GetOfFourBytesWithThreeBufferedThenFour) {
    // The peer sends three bytes, waits for the letter g from this side and only then sends the
    // fourth. GET is therefore tried first with three bytes buffered and then with four.
    pid_t child = 0;
    const int32_t c = host_and_peer(
        [](int fd) {
            if (!raw_send(fd, "abc")) return 1;
            if (raw_receive(fd, 1, 30000) != "g") return 2;
            if (!raw_send(fd, "d")) return 3;
            return wait_closed(fd);
        },
        child);
    // net_receive moves whatever has arrived on the socket into the record's buffer. Polling stops
    // once all three bytes are there, so the GET below sees exactly three.
    ASSERT_TRUE(eventually([&] {
        net_receive(net_index(c));
        return buffered(c) == 3;
    }));
    int32_t value = 0x11223344;
    // A GET needs all four bytes at once. With three buffered it leaves the variable as it was,
    // takes nothing and sets EOF to -1.
    net_get_bytes(c, &value, 4);
    EXPECT_EQ(value, 0x11223344) << "three bytes do not fill the variable";
    EXPECT_EQ(net_eof(c), -1);
    EXPECT_EQ(buffered(c), 3u) << "nothing was taken";
    // The g lets the peer send its last byte.
    net_put_bytes(c, "g", 1);
    // Repeats the GET until the fourth byte has arrived and the read succeeds, which EOF 0
    // reports.
    ASSERT_TRUE(eventually([&] {
        net_get_bytes(c, &value, 4);
        return net_eof(c) == 0;
    }));
    // Compared as bytes, so the check holds on any byte order: the buffered abc comes first and d
    // last.
    EXPECT_EQ(std::memcmp(&value, "abcd", 4), 0);
    EXPECT_EQ(buffered(c), 0u);
    // Closing ends the peer's wait_closed with 0, which becomes its exit code.
    net_close(c);
    EXPECT_EQ(join(child), 0);
}

// One PRINT # item: text, space after, zone, new line.
struct Item {
    // Passed unchanged to net_print. The cases show that new_line or zone set ends the message,
    // while neither leaves it open for the next item, and space_after adds one space after the
    // text.
    std::string text;
    int32_t space_after;
    int32_t zone;
    int32_t new_line;
};

// One frame: a header byte, then the length field that some headers need, then the data.
std::string frame(uint8_t header, const std::string& field, const std::string& data) {
    return std::string(1, static_cast<char>(header)) + field + data;
}

// A one-frame message written out by hand.
std::string message(const std::string& data) {
    // Builds the header scheme the cases expect. Up to 4 bytes, the header is the length itself
    // with no field. Up to 255, it is 5 with a one-byte length. Above that, it is 6 with a
    // two-byte length, low byte first: 300 = 0x012C gives header 6 and the bytes 0x2C, 0x01.
    const size_t n = data.size();
    if (n <= 4) return frame(static_cast<uint8_t>(n), "", data);
    if (n <= 255) return frame(5, std::string(1, static_cast<char>(n)), data);
    return frame(6, std::string{static_cast<char>(n & 0xFF), static_cast<char>(n >> 8)}, data);
}

TEST_F(NetTransfer, PrintSendsTheseExactFrames) {
    const std::string t300(300, 'q');
    // Text of a chosen length in repeating a to z, so a shifted or dropped byte shows up as a
    // mismatch.
    auto sized = [](size_t n) {
        std::string s(n, ' ');
        for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
        return s;
    };
    struct Case {
        const char* name;
        std::vector<Item> items;
        std::string wire;
    };
    // Expected wire bytes per case. A header with 0x80 set is followed by more frames of the same
    // message, so AB;CD sends 0x82 then 0x02. Lengths above 65535 take header 7 and four bytes,
    // low first: 1000000 = 0x000F4240 gives 40 42 0F 00. A lone new line is a single zero byte,
    // and an empty item without a line end sends nothing. "abcd " needs a length byte, so it goes
    // as 0x85 with 5 before the closing empty frame.
    const std::vector<Case> cases = {
        {"AB;CD", {{"AB", 0, 0, 0}, {"CD", 0, 0, 1}}, frame(0x82, "", "AB") + frame(0x02, "", "CD")},
        {"300 bytes", {{t300, 0, 0, 1}}, frame(0x06, std::string("\x2C\x01", 2), t300)},
        {"nothing", {{"", 0, 0, 1}}, std::string(1, '\0')},
        {"empty without line end", {{"", 0, 0, 0}}, ""},
        {"1 byte", {{"x", 0, 0, 1}}, frame(0x01, "", "x")},
        {"4 bytes", {{"wxyz", 0, 0, 1}}, frame(0x04, "", "wxyz")},
        {"5 bytes", {{sized(5), 0, 0, 1}}, frame(0x05, "\x05", sized(5))},
        {"255 bytes", {{sized(255), 0, 0, 1}}, frame(0x05, "\xFF", sized(255))},
        {"256 bytes", {{sized(256), 0, 0, 1}}, frame(0x06, std::string("\x00\x01", 2), sized(256))},
        {"65535 bytes", {{sized(65535), 0, 0, 1}}, frame(0x06, "\xFF\xFF", sized(65535))},
        {"65536 bytes", {{sized(65536), 0, 0, 1}}, frame(0x07, std::string("\x00\x00\x01\x00", 4), sized(65536))},
        {"1000000 bytes", {{sized(1000000), 0, 0, 1}}, frame(0x07, std::string("\x40\x42\x0F\x00", 4), sized(1000000))},
        {"number with space", {{" 5", 1, 0, 1}}, frame(0x03, "", " 5 ")},
        {"zone ends the message", {{"A", 0, 1, 0}, {"B", 0, 1, 0}}, frame(0x01, "", "A") + frame(0x01, "", "B")},
        {"4 bytes plus space", {{"abcd", 1, 0, 0}, {"", 0, 0, 1}}, frame(0x85, "\x05", "abcd ") + frame(0x00, "", "")},
        {"open message", {{"x", 0, 0, 0}}, frame(0x81, "", "x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh port and listener.
        const uint16_t port = free_port();
        const int listener = raw_listen(port);
        ASSERT_GE(listener, 0);
        const std::vector<Item> items = c.items;
        // The child process opens a client to the listener, prints every item and closes. It exits
        // 1 if the open fails and 2 if any call set an error.
        const pid_t child = spawn([port, items]() {
            error_state.error_number = 0;
            const int32_t h = net_open_client(text("TCP/IP:" + std::to_string(port) + ":127.0.0.1"));
            if (h == 0) return 1;
            for (const Item& i : items) {
                net_print(h, reinterpret_cast<const uint8_t*>(i.text.data()), static_cast<int64_t>(i.text.size()),
                          i.space_after, i.zone, i.new_line);
            }
            net_close(h);
            return error_state.error_number == 0 ? 0 : 2;
        });
        const int fd = raw_accept(listener, 10000);
        ASSERT_GE(fd, 0);
        // Asking for one byte more than expected lets an extra byte show up as a size mismatch.
        const std::string got = raw_receive(fd, c.wire.size() + 1, 10000);
        close(fd);
        close(listener);
        EXPECT_EQ(join(child), 0);
        // Sizes are checked first, because std::mismatch below reads c.wire over the whole length
        // of got.
        ASSERT_EQ(got.size(), c.wire.size());
        EXPECT_TRUE(got == c.wire) << "first difference at " << std::mismatch(got.begin(), got.end(), c.wire.begin()).first - got.begin();
    }
}

// Bytes sent as many segments: one byte per send for the first 64 bytes, then pieces of
// 997, each after a short pause.
bool send_split(int fd, const std::string& wire) {
    size_t at = 0;
    while (at < wire.size()) {
        // The first 64 bytes go one per send, so headers and length fields are split across
        // segments. After that, pieces of up to 997 bytes are sent.
        const size_t piece = at < 64 ? 1 : std::min<size_t>(997, wire.size() - at);
        if (!raw_send(fd, wire.data() + at, piece)) return false;
        at += piece;
        // at is tested after it has moved, so the pause is 2 ms until 64 bytes are out and 0.2 ms
        // from then on.
        usleep(at < 64 ? 2000 : 200);
    }
    return true;
}

TEST_F(NetTransfer, InputOfStringsFromFramesSplitAcrossSegments) {
    const std::string big(70000, 'k');
    const std::string t300(300, 'w');
    struct Case {
        const char* name;
        std::string wire;
        std::vector<std::string> messages;
    };
    // 70000 = 0x00011170 gives the field 70 11 01 00. In three in a row, the third message is
    // continued by 0x85 and then by an empty 0x80 frame that never ends it, so only one and two
    // can be read. Empty continued frames add nothing to z. A declared length of 2 in a four-byte
    // field still reads hi. Commas, CR LF and quotes stay in the text.
    const std::vector<Case> cases = {
        {"AB;CD", frame(0x82, "", "AB") + frame(0x02, "", "CD"), {"ABCD"}},
        {"300 bytes", frame(0x06, std::string("\x2C\x01", 2), t300), {t300}},
        {"70000 bytes", frame(0x07, std::string("\x70\x11\x01\x00", 4), big), {big}},
        {"empty message", std::string(1, '\0'), {""}},
        {"three in a row", frame(0x03, "", "one") + frame(0x03, "", "two") + frame(0x85, "\x05", "three") + frame(0x80, "", ""),
         {"one", "two"}},
        {"empty continued frames", frame(0x80, "", "") + frame(0x80, "", "") + frame(0x01, "", "z"), {"z"}},
        {"commas and line ends are data", frame(0x05, "\x08", "a,b\r\n\"c\""), {"a,b\r\n\"c\""}},
        {"long field for a short text", frame(0x07, std::string("\x02\x00\x00\x00", 4), "hi"), {"hi"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wire = c.wire;
        pid_t child = 0;
        const int32_t h = host_and_peer(
            [wire](int fd) {
                // Sending starts when the test is ready to read, so it sees the pieces;
                // the test may close as soon as it has what it waits for.
                if (raw_receive(fd, 1, 30000) != "g") return 1;
                send_split(fd, wire);
                return wait_closed(fd);
            },
            child);
        // Tells the peer to start sending.
        net_put_bytes(h, "g", 1);
        BasicString* v = string_new(0, false);
        size_t got = 0;
        int empty_polls = 0;
        const auto start = std::chrono::steady_clock::now();
        // Stops after all expected messages or 20 seconds, so a stuck read fails the count instead
        // of hanging.
        while (got < c.messages.size() && elapsed_ms(start) < 20000) {
            // The target is set to old before each try, so a try without a whole message must
            // visibly empty it.
            string_assign(v, text("old"));
            net_input_string(h, v);
            if (net_eof(h) == 0) {
                EXPECT_TRUE(str(v) == c.messages[got]) << "message " << got << " has " << v->length << " bytes";
                ++got;
            } else {
                EXPECT_EQ(v->length, 0) << "no complete message empties the target";
                ++empty_polls;
                usleep(500);
            }
        }
        EXPECT_EQ(got, c.messages.size());
        // Any wire over two bytes goes out one byte per send with pauses, so at least one try must
        // have found only part of it.
        if (c.wire.size() > 2) {
            EXPECT_GT(empty_polls, 0) << "the message came in pieces";
        }
        // An unfinished message (the last case with a continued frame) stays unread.
        net_input_string(h, v);
        // Nothing complete is left, so INPUT # fails again with EOF -1.
        EXPECT_EQ(net_eof(h), -1);
        string_free(v);
        net_close(h);
        EXPECT_EQ(join(child), 0);
        release();
    }
}

TEST_F(NetTransfer, InputOfNumbersFromMessages) {
    // Number types are the bit width, with kInputTypeFloat added for the floating kinds.
    constexpr uint32_t kDouble = kInputTypeFloat | 64;
    constexpr uint32_t kSingle = kInputTypeFloat | 32;
    constexpr uint32_t kInt16 = 16;
    struct Case {
        std::string message;
        uint32_t type;
        long double value;   // expected, or the unchanged 7 on an error
        int32_t error;
    };
    // &H9C40 is 40000, which as a 16-bit pattern is 40000 - 65536 = -25536, while decimal 40000
    // overflows. Empty text, or text with no number, gives 0 without an error, and 12abc stops at
    // the first letter. On overflow the error is set, the call returns false and value keeps 7.
    const std::vector<Case> cases = {
        {"42", kInt16, 42, 0},
        {"  -17", kInt16, -17, 0},
        {"&HFF", kInt16, 255, 0},
        {"&H9C40", kInt16, -25536, 0},
        {"&o17", kInt16, 15, 0},
        {"-1.5E+07", kDouble, -1.5e7L, 0},
        {"2.5D-3", kDouble, 0.0025L, 0},
        {"1 2 3", kInt16, 1, 0},            // one message, one item
        {"12abc", kInt16, 12, 0},
        {"", kInt16, 0, 0},
        {"abc", kDouble, 0, 0},
        {"40000", kInt16, 7, kErrorOverflow},
        {"1E309", kDouble, 7, kErrorOverflow},
        {"-1E39", kSingle, 7, kErrorOverflow},
        {std::string(300, '9'), kDouble, 7, kErrorOverflow},
    };
    std::string wire;
    for (const Case& c : cases) wire += message(c.message);
    wire += frame(0x82, "", "12") + frame(0x02, "", "34");   // one number over two frames
    pid_t child = 0;
    const int32_t h = host_and_peer(
        [wire](int fd) {
            // This peer does not wait for a signal; it sends at once, split into many segments.
            if (!send_split(fd, wire)) return 1;
            return wait_closed(fd);
        },
        child);
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.message.substr(0, 20) + "\"");
        long double value = 7;
        bool stored = false;
        // Retries until a message is complete. The error is cleared on each try, so only the try
        // that read the message is checked.
        ASSERT_TRUE(eventually([&] {
            error_state.error_number = 0;
            stored = net_input_number(h, c.type, value);
            return net_eof(h) == 0;
        }));
        EXPECT_EQ(error_state.error_number, static_cast<uint32_t>(c.error));
        EXPECT_EQ(stored, c.error == 0);
        EXPECT_EQ(static_cast<double>(value), static_cast<double>(c.value));
    }
    error_state.error_number = 0;
    long double value = 7;
    // The number split over the frames 12 and 34 reads as 1234.
    ASSERT_TRUE(eventually([&] { return net_input_number(h, kInt16, value); }));
    EXPECT_EQ(value, 1234);
    // Nothing more: the target stays as it was and EOF says so.
    value = 7;
    EXPECT_FALSE(net_input_number(h, kInt16, value));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(net_eof(h), -1);
    net_close(h);
    EXPECT_EQ(join(child), 0);
}

TEST_F(NetTransfer, EofFollowsTheLastRead) {
    pid_t child = 0;
    const int32_t h = host_and_peer(
        [](int fd) {
            // One frame holding hi (header 2, three bytes) followed by three loose bytes, six
            // bytes in all.
            if (!raw_send(fd, frame(0x02, "", "hi") + "xyz")) return 1;
            return wait_closed(fd);
        },
        child);
    EXPECT_EQ(net_eof(h), 0) << "nothing read yet";
    ASSERT_TRUE(eventually([&] {
        net_receive(net_index(h));
        return buffered(h) == 6;
    }));
    BasicString* s = string_new(0, false);
    uint8_t four[4];
    struct Step {
        const char* what;
        std::function<void()> read;
        int32_t eof;
    };
    // Expected EOF after each step. Reads that take something, and GET of a string even when
    // nothing is left, give 0. A GET that cannot fill its buffer, or an INPUT # that finds no
    // whole message, gives -1. After GET of 2 takes xy, the broken rest is z, which only GET of a
    // string takes.
    const Step steps[] = {
        {"INPUT # of a whole message", [&] { net_input_string(h, s); }, 0},
        {"GET of 4 with 3 buffered", [&] { net_get_bytes(h, four, 4); }, -1},
        {"GET of 2", [&] { net_get_bytes(h, four, 2); }, 0},
        {"INPUT # of the broken rest", [&] { net_input_string(h, s); }, -1},
        {"GET of a string takes the rest", [&] { net_get_string(h, s); }, 0},
        {"GET of a string from nothing", [&] { net_get_string(h, s); }, 0},
        {"INPUT # from nothing", [&] { net_input_string(h, s); }, -1},
        {"GET of 0 bytes", [&] { net_get_bytes(h, four, 0); }, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.read();
        EXPECT_EQ(net_eof(h), step.eof);
    }
    // Only the first two bytes are checked; they come from the GET of 2.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(four), 2), "xy");
    string_free(s);
    net_close(h);
    EXPECT_EQ(join(child), 0);
}

// The peer sends two messages and goes away at once, by closing or by dying.
TEST_F(NetTransfer, MessagesSentJustBeforeThePeerLeavesAreStillRead) {
    struct Case {
        const char* name;
        bool killed;
    };
    for (const Case& c : {Case{"closes", false}, Case{"dies", true}}) {
        SCOPED_TRACE(c.name);
        const bool killed = c.killed;
        pid_t child = 0;
        const int32_t h = host_and_peer(
            [killed](int fd) {
                // Three frames, 12 + 4 + 2 = 18 bytes: last words with a one-byte length of 10,
                // then bye in a continued frame, then ! ending that message.
                raw_send(fd, frame(0x05, "\x0A", "last words") + frame(0x83, "", "bye") + frame(0x01, "", "!"));
                // SIGKILL ends the child before close runs, so the kernel closes the socket.
                if (killed) raise(SIGKILL);
                close(fd);
                return 0;
            },
            child);
        // Waiting for the child first means the data and the end of the connection are both sent
        // before the checks.
        join(child);
        // The connected query now sees the data and the end together.
        ASSERT_TRUE(eventually([&] { return net_connected(h) == 0; }));
        EXPECT_EQ(buffered(h), 18u);
        BasicString* s = string_new(0, false);
        net_input_string(h, s);
        EXPECT_EQ(str(s), "last words");
        EXPECT_EQ(net_eof(h), 0);
        net_input_string(h, s);
        EXPECT_EQ(str(s), "bye!");
        EXPECT_EQ(net_eof(h), 0);
        // With the buffer empty, INPUT # empties the target and sets EOF to -1.
        net_input_string(h, s);
        EXPECT_EQ(str(s), "");
        EXPECT_EQ(net_eof(h), -1);
        EXPECT_EQ(net_connected(h), 0) << "final";
        // Sends to a peer that is gone do nothing, and nothing kills this process.
        const std::string block(1 << 20, 'b');
        // Four 1 MiB blocks plus prints to the gone peer. Afterwards the connection must still be
        // reported gone, with no error set.
        for (int i = 0; i < 4; ++i) {
            net_put_bytes(h, block.data(), static_cast<int64_t>(block.size()));
            net_print(h, reinterpret_cast<const uint8_t*>("x"), 1, 0, 0, 1);
        }
        EXPECT_EQ(net_connected(h), 0);
        EXPECT_EQ(error_state.error_number, 0u);
        string_free(s);
        net_close(h);
    }
}

TEST_F(NetTransfer, GetStillReturnsBytesAfterThePeerClosed) {
    pid_t child = 0;
    const int32_t h = host_and_peer(
        [](int fd) {
            raw_send(fd, "tail bytes");
            close(fd);
            return 0;
        },
        child);
    // The child has sent and closed before the test waits for the connection to show as gone.
    join(child);
    ASSERT_TRUE(eventually([&] { return net_connected(h) == 0; }));
    BasicString* s = string_new(0, false);
    // GET of a string returns the bytes still buffered even though the peer has left, with EOF 0.
    net_get_string(h, s);
    EXPECT_EQ(str(s), "tail bytes");
    EXPECT_EQ(net_eof(h), 0);
    string_free(s);
}

TEST_F(NetTransfer, SendingToADeadPeerMarksTheConnectionGone) {
    pid_t child = 0;
    const int32_t h = host_and_peer(
        [](int) {
            // The peer is killed before it sends anything.
            raise(SIGKILL);
            return 0;
        },
        child);
    join(child);
    const std::string block(1 << 20, 'b');
    // Sends 1 MiB at a time until the record's disconnected flag is set.
    ASSERT_TRUE(eventually([&] {
        net_put_bytes(h, block.data(), static_cast<int64_t>(block.size()));
        return connection_table.records[static_cast<size_t>(net_index(h))].disconnected != 0;
    }));
    EXPECT_EQ(net_connected(h), 0);
}

// The file statements give negative numbers to the connection; the peer echoes bytes.
TEST_F(NetTransfer, FileStatementsRouteNegativeNumbers) {
    pid_t child = 0;
    // The peer echoes every byte back until the connection ends, so what each file statement sends
    // comes back as input. It exits 0 once the test closes.
    const int32_t h = host_and_peer(
        [](int fd) {
            char b[65536];
            for (;;) {
                const ssize_t n = recv(fd, b, sizeof b, 0);
                if (n <= 0) return 0;
                if (!raw_send(fd, b, static_cast<size_t>(n))) return 1;
            }
        },
        child);
    BasicString* s = string_new(0, false);
    // PRINT #h, "AB"; "CD" and INPUT #h, s$
    file_print(h, text("AB"), 0, 0, 0);
    file_print(h, text("CD"), 0, 0, 1);
    ASSERT_TRUE(eventually([&] {
        file_input_string(h, s);
        return file_eof(h) == 0;
    }));
    EXPECT_EQ(str(s), "ABCD");
    // LINE INPUT # reads a whole message as well, commas and all.
    file_print(h, text("a, b"), 0, 0, 1);
    ASSERT_TRUE(eventually([&] {
        file_line_input(h, s);
        return file_eof(h) == 0;
    }));
    EXPECT_EQ(str(s), "a, b");
    // INPUT # of a number.
    file_print(h, text("-12.5"), 0, 0, 1);
    long double value = 0;
    ASSERT_TRUE(eventually([&] {
        value = file_input_number(h, kInputTypeFloat | 64);
        return file_eof(h) == 0;
    }));
    EXPECT_EQ(value, -12.5L);
    // PRINT #h, USING "##.#"; 3.14159; 2: the formatted pieces make one message.
    const PrintUsingFileSink saved_sink = print_using_file_sink;
    print_using_file_sink = file_print_formatted;
    BasicString* formatted = string_new(0, false);
    // The returned position goes into the second call, and both calls write into formatted. ##.#
    // gives 3.1 and 2.0, each four wide with a leading space.
    const int32_t at = print_using_double(text("##.#"), 3.14159, 0, formatted);
    print_using_double(text("##.#"), 2, at, formatted);
    print_using_output(h, formatted, 1);
    print_using_file_sink = saved_sink;
    ASSERT_TRUE(eventually([&] {
        file_input_string(h, s);
        return file_eof(h) == 0;
    }));
    EXPECT_EQ(str(s), " 3.1 2.0");
    // PUT and GET of a fixed-size variable and of a variable-length string.
    const int32_t out = 0x01020304;
    // PUT writes the four bytes, and the echo brings them back for GET.
    file_put(h, 0, 0, &out, 4);
    int32_t in = 0;
    ASSERT_TRUE(eventually([&] {
        file_get(h, 0, 0, &in, 4);
        return file_eof(h) == 0;
    }));
    EXPECT_EQ(in, out);
    file_put_string(h, 0, 0, text("raw text"));
    // GET of a string takes whatever is buffered, so it repeats until all 8 bytes have come back.
    ASSERT_TRUE(eventually([&] {
        file_get_string(h, 0, 0, s);
        return s->length == 8;
    }));
    EXPECT_EQ(str(s), "raw text");
    EXPECT_EQ(error_state.error_number, 0u);
    // A closed number is a bad file number; CLOSE of it again is ignored.
    file_close(h);
    // A second CLOSE of the same number sets no error.
    file_close(h);
    EXPECT_EQ(error_state.error_number, 0u);
    // After CLOSE the number is unknown, so PRINT # sets the bad file name or number error.
    file_print(h, text("x"), 0, 0, 1);
    EXPECT_EQ(error_state.error_number, static_cast<uint32_t>(kErrorBadFileNameOrNumber));
    error_state.error_number = 0;
    string_free(s);
    // Closing ended the echo peer's loop, so it has exited.
    EXPECT_EQ(join(child), 0);
}

TEST_F(NetTransfer, CloseWithoutNumbersAndTheExitPathCloseEveryHandle) {
    uint16_t port = 0;
    // open_host fills in the port it listened on, which is reused further down.
    const int32_t host = open_host(port);
    const int32_t a = open_client(port);
    const int32_t b = open_client(port);
    // Accepts one of the two clients before everything is closed.
    ASSERT_NE(accept_one(host), 0);
    // CLOSE without numbers closes all three, and each handle then maps to -1.
    file_close_all();
    for (const int32_t h : {host, a, b}) {
        EXPECT_EQ(net_index(h), -1) << h;
    }
    // A host can be opened on the same port again after the close.
    const int32_t again = net_open_host(text("TCP/IP:" + std::to_string(port)));
    ASSERT_NE(again, 0);
    error_state.error_number = 9;   // the exit path closes whatever is pending
    // Even with error 9 pending, the exit-path close still closes the host.
    file_close_all_at_exit();
    error_state.error_number = 0;
    EXPECT_EQ(net_index(again), -1);
}

}  // namespace
}  // namespace nettest
