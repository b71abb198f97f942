// Connections at and past their limits, with real peers over loopback: a peer's last
// bytes and its close seen by one call, 2,000 connections in one process (descriptors far
// past 1,023) and the descriptor limit itself, peers that announce or send more than any
// buffer may hold, headers with reserved bits, and the stop request ending a send to a
// peer that never reads, a connect to a full accept queue and the external-address query.
#include <sys/resource.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "net_fixture.h"

namespace nettest {
namespace {

std::string frame(uint8_t header, const std::string& field, const std::string& data) {
    return std::string(1, static_cast<char>(header)) + field + data;
}

// A one-frame message written out by hand.
std::string message(const std::string& data) {
    const size_t n = data.size();
    if (n <= 4) return frame(static_cast<uint8_t>(n), "", data);
    if (n <= 255) return frame(5, std::string(1, static_cast<char>(n)), data);
    if (n <= 65535) return frame(6, std::string{static_cast<char>(n & 0xFF), static_cast<char>(n >> 8)}, data);
    std::string field(4, '\0');
    for (int i = 0; i < 4; ++i) field[static_cast<size_t>(i)] = static_cast<char>(n >> (8 * i));
    return frame(7, field, data);
}

// A 4-byte length field announcing `length` data bytes.
std::string long_field(uint32_t length) {
    std::string field(4, '\0');
    for (int i = 0; i < 4; ++i) field[static_cast<size_t>(i)] = static_cast<char>(length >> (8 * i));
    return field;
}

// Waits until the other side has closed (a read gives 0 or fails); 91 when it never does.
int wait_closed(int fd, int timeout_ms = 30000) {
    char b[65536];
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const int left = timeout_ms - static_cast<int>(elapsed_ms(start));
        if (left <= 0) return 91;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, left) != 1) return 91;
        if (recv(fd, b, sizeof b, 0) <= 0) return 0;
    }
}

// Sends `total` bytes of filler, stopping quietly when the other side goes.
void flood(int fd, uint64_t total) {
    const std::string block(1 << 20, 'f');
    while (total > 0) {
        const size_t n = total < block.size() ? static_cast<size_t>(total) : block.size();
        if (!raw_send(fd, block.data(), n)) return;
        total -= n;
    }
}

class NetLimits : public NetTest {
protected:
    void TearDown() override {
        error_state.stop_requested.store(0);
        NetTest::TearDown();
    }
    ConnectionRecord& record_of(int32_t h) { return connection_table.records[static_cast<size_t>(net_index(h))]; }
};

// Data and the close that arrived together, both before the call, are seen by one call:
// the connected query gives 0 at once, and every byte sent is buffered.
TEST_F(NetLimits, OneCallSeesTheLastBytesAndTheClose) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"one message", message("last words")},
        {"three messages", message("a") + message(std::string(300, 'b')) + message("c")},
        {"40,000 raw bytes", std::string(40000, 'r')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = c.bytes;
        pid_t child = 0;
        const int32_t h = host_and_peer(
            [bytes](int fd) {
                if (!raw_send(fd, bytes)) return 1;
                close(fd);
                return 0;
            },
            child);
        ASSERT_EQ(join(child), 0);
        // Loopback delivers within the sender's calls; the pause only makes sure.
        usleep(100000);
        EXPECT_EQ(net_connected(h), 0);
        EXPECT_EQ(record_of(h).buffer.size(), bytes.size());
        net_close(h);
    }
}

// 2,000 clients and the 2,000 connections they make in one process: descriptors far past
// 1,023 are waited on, read and written; past the process's descriptor limit an open
// gives 0 with no error, and works again once a handle is closed. Exit status 0 when all
// of that held (a wait through select() ends the process with an abort instead).
int many_connections(int count) {
    error_state.error_number = 0;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    const rlim_t wanted = static_cast<rlim_t>(2 * count + 64);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return 77;
    limit.rlim_cur = wanted;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 77;
    uint16_t port = 0;
    int32_t host = 0;
    for (int attempt = 0; attempt < 20 && host == 0; ++attempt) {
        port = free_port();
        host = net_open_host(text("TCP/IP:" + std::to_string(port)));
    }
    if (host == 0) return 10;
    std::vector<int32_t> clients;
    std::vector<int32_t> accepted;
    const std::string address = "TCP/IP:" + std::to_string(port) + ":127.0.0.1";
    const int32_t mark = string_temporary_mark();
    for (int i = 0; i < count; ++i) {
        const int32_t c = net_open_client(text(address));
        if (c == 0) return 11;
        clients.push_back(c);
        int32_t a = 0;
        for (int tries = 0; tries < 5000 && a == 0; ++tries) {
            a = net_accept(host);
            if (a == 0) usleep(200);
        }
        if (a == 0) return 12;
        accepted.push_back(a);
        string_release_temporaries(mark, 0);
    }
    // Every pair carries a message each way; the last pairs hold the highest descriptors.
    BasicString* v = string_new(0, false);
    for (int i = count - 1; i >= 0; --i) {
        const std::string m = "pair " + std::to_string(i);
        net_print(clients[static_cast<size_t>(i)], reinterpret_cast<const uint8_t*>(m.data()),
                  static_cast<int64_t>(m.size()), 0, 0, 1);
        net_print(accepted[static_cast<size_t>(i)], reinterpret_cast<const uint8_t*>(m.data()),
                  static_cast<int64_t>(m.size()), 0, 0, 1);
        for (const int32_t h : {accepted[static_cast<size_t>(i)], clients[static_cast<size_t>(i)]}) {
            int tries = 0;
            for (net_input_string(h, v); net_eof(h) != 0 && tries < 5000; net_input_string(h, v), ++tries) usleep(200);
            if (std::string(reinterpret_cast<const char*>(v->text), static_cast<size_t>(v->length)) != m) {
                std::fprintf(stderr, "pair %d: \"%s\" eof %d tries %d\n", i, std::string(reinterpret_cast<const char*>(v->text), static_cast<size_t>(v->length)).c_str(), net_eof(h), tries);
                return 13;
            }
            if (net_connected(h) != -1) return 14;
        }
        string_release_temporaries(mark, 0);
    }
    if (error_state.error_number != 0) return 15;
    // The descriptor limit: as low as what is open now, so the next open has none.
    limit.rlim_cur = static_cast<rlim_t>(2 * count + 8);
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 77;
    int32_t last = 0;
    int opened = 0;
    for (; opened < 64; ++opened) {
        const int32_t c = net_open_client(text(address));
        if (c == 0) break;
        last = c;
    }
    if (opened == 64 || last == 0) return 16;   // the limit never held
    if (error_state.error_number != 0) return 17;
    if (net_open_client(text(address)) != 0) return 18;
    net_close(last);
    if (net_open_client(text(address)) == 0) return 19;
    string_release_temporaries(mark, 0);
    return error_state.error_number == 0 ? 0 : 20;
}

TEST_F(NetLimits, TwoThousandConnectionsAndTheDescriptorLimit) {
    const int count = 2000 / kLoadDivisor;
    const pid_t child = spawn([count] { return many_connections(count); });
    const int status = join(child, 110000);
    if (status == 77) GTEST_SKIP() << "the hard descriptor limit is below " << 2 * count + 64;
    EXPECT_EQ(status, 0) << "134 is an abort";
}

// A peer announcing a message larger than any receive buffer, or sending far more than
// one may hold: the message is refused and the connection ends (connected 0, EOF -1, the
// peer reads its end); no buffer ever grows beyond its bound.
TEST_F(NetLimits, AMessageNoBufferCanHoldEndsTheConnection) {
    struct Case {
        const char* name;
        uint32_t announced;
    };
    const Case cases[] = {
        {"2 GB announced", 0x80000000u},
        {"4 GB announced", 0xFFFFFFFFu},
        {"one byte past the buffer's bound", static_cast<uint32_t>(kNetReceiveLimit)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t announced = c.announced;
        pid_t child = 0;
        const int32_t h = host_and_peer(
            [announced](int fd) {
                if (!raw_send(fd, message("before") + frame(0x07, long_field(announced), ""))) return 1;
                flood(fd, 8u << 20);
                return wait_closed(fd);
            },
            child);
        BasicString* v = string_new(0, false);
        ASSERT_TRUE(eventually([&] {
            net_input_string(h, v);
            return net_eof(h) == 0;
        }));
        EXPECT_EQ(str(v), "before");
        net_input_string(h, v);
        EXPECT_EQ(str(v), "");
        EXPECT_EQ(net_eof(h), -1);
        EXPECT_EQ(net_connected(h), 0) << "the connection ended";
        EXPECT_LE(record_of(h).buffer.capacity(), kNetReceiveLimit);
        EXPECT_EQ(error_state.error_number, 0u);
        EXPECT_EQ(join(child), 0) << "the peer saw the end";
        string_free(v);
        net_close(h);
    }
}

// A peer that floods while the program only asks whether it is connected: the buffer
// stops at its bound (TCP holds the peer back) and the connection stays usable.
TEST_F(NetLimits, AFloodStopsAtTheBufferBound) {
    pid_t child = 0;
    const int32_t h = host_and_peer(
        [](int fd) {
            flood(fd, kNetReceiveLimit + (32u << 20));
            return 0;
        },
        child);
    const auto start = std::chrono::steady_clock::now();
    uint64_t last = 0;
    // Until the buffer is full and no more arrives for a while.
    while (elapsed_ms(start) < 60000) {
        EXPECT_EQ(net_connected(h), -1);
        const uint64_t now = record_of(h).buffer.size();
        if (now == kNetReceiveLimit && now == last) break;
        last = now;
        usleep(20000);
    }
    EXPECT_EQ(record_of(h).buffer.size(), kNetReceiveLimit);
    EXPECT_LE(record_of(h).buffer.capacity(), kNetReceiveLimit);
    // Reading makes room and the rest arrives.
    BasicString* v = string_new(0, false);
    uint64_t got = 0;
    while (got < kNetReceiveLimit + (32u << 20) && elapsed_ms(start) < 90000) {
        net_get_string(h, v);
        got += static_cast<uint64_t>(v->length);
        release();
        if (v->length == 0) usleep(1000);
    }
    EXPECT_EQ(got, kNetReceiveLimit + (32u << 20));
    string_free(v);
    EXPECT_EQ(join(child), 0);
    net_close(h);
}

// All receive buffers together stay within their bound: a connection that would grow
// past it gets only what is free, and growth resumes once another buffer is read.
TEST_F(NetLimits, ReceiveBuffersTogetherStayWithinTheirBound) {
    const uint64_t before = ReceiveBuffer::total_capacity();
    std::vector<ReceiveBuffer> buffers(kNetReceiveTotalLimit / kNetReceiveLimit + 2);
    for (ReceiveBuffer& b : buffers) {
        for (;;) {
            bool out_of_memory = false;
            const uint64_t room = b.make_room(kNetReceiveLimit, out_of_memory);
            ASSERT_FALSE(out_of_memory);
            if (room == 0) break;
            b.commit(room);   // the bytes are never looked at, so their pages stay untouched
        }
        EXPECT_LE(ReceiveBuffer::total_capacity(), kNetReceiveTotalLimit);
        EXPECT_LE(b.capacity(), kNetReceiveLimit);
    }
    EXPECT_GE(ReceiveBuffer::total_capacity(), kNetReceiveTotalLimit - kNetReceiveLimit);
    ReceiveBuffer& last = buffers.back();
    const uint64_t held = last.size();
    EXPECT_LT(held, kNetReceiveLimit) << "the last buffer was held back";
    buffers.front().consume(buffers.front().size());
    bool out_of_memory = false;
    EXPECT_GT(last.make_room(kNetReceiveLimit, out_of_memory), 0u) << "room again once another is read";
    buffers.clear();
    EXPECT_EQ(ReceiveBuffer::total_capacity(), before);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
uint64_t address_space_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
}

// Under an address-space limit a buffer that cannot grow is error 7 ("Out of memory"),
// not an exception that ends the process; what was buffered stays.
TEST_F(NetLimits, AGrowthTheMemoryLimitDeniesIsError7) {
    const uint16_t port = free_port();
    const int listener = raw_listen(port);
    ASSERT_GE(listener, 0);
    const pid_t peer = spawn([listener] {
        const int fd = raw_accept(listener, 20000);
        if (fd < 0) return 30;
        // A legal message of 60 MB, more than the limited process may allocate.
        if (!raw_send(fd, frame(0x07, long_field(60u << 20), ""))) return 31;
        flood(fd, 60u << 20);
        return 0;
    });
    close(listener);
    const pid_t limited = spawn([port] {
        error_state.error_number = 0;
        const int32_t h = net_open_client(text("TCP/IP:" + std::to_string(port) + ":127.0.0.1"));
        if (h == 0) return 40;
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(address_space_bytes() + (24u << 20));
        if (setrlimit(RLIMIT_AS, &limit) != 0) return 41;
        BasicString* v = string_new(0, false);
        const auto start = std::chrono::steady_clock::now();
        while (error_state.error_number == 0 && elapsed_ms(start) < 30000) {
            net_input_string(h, v);
            usleep(1000);
        }
        if (error_state.error_number != kErrorOutOfMemory) return 42;
        const ConnectionRecord& r = connection_table.records[static_cast<size_t>(net_index(h))];
        if (r.buffer.size() == 0 || r.disconnected) return 43;
        return 0;
    });
    EXPECT_EQ(join(limited, 60000), 0) << "134 is an abort";
    kill(peer, SIGKILL);
    join(peer);
}
#endif

// A header with reserved bits: the messages before it are read, then the stream cannot
// be followed and the connection ends (EOF -1, connected 0, the peer reads its end); no
// later message is taken from the broken stream.
TEST_F(NetLimits, AHeaderWithReservedBitsEndsTheConnection) {
    for (const uint8_t reserved : {0x08, 0x10, 0x20, 0x40, 0x78}) {
        SCOPED_TRACE(static_cast<int>(reserved));
        pid_t child = 0;
        const int32_t h = host_and_peer(
            [reserved](int fd) {
                if (!raw_send(fd, message("one") + frame(static_cast<uint8_t>(reserved | 2), "", "xx") + message("two"))) {
                    return 1;
                }
                return wait_closed(fd);
            },
            child);
        BasicString* v = string_new(0, false);
        ASSERT_TRUE(eventually([&] {
            net_input_string(h, v);
            return net_eof(h) == 0;
        }));
        EXPECT_EQ(str(v), "one");
        for (int i = 0; i < 3; ++i) {
            net_input_string(h, v);
            EXPECT_EQ(str(v), "");
            EXPECT_EQ(net_eof(h), -1);
        }
        EXPECT_EQ(net_connected(h), 0);
        EXPECT_EQ(error_state.error_number, 0u);
        EXPECT_EQ(join(child), 0) << "the peer saw the end";
        string_free(v);
        net_close(h);
    }
}

// Runs `blocked` in a child process while another thread there sets the stop request
// after 300 ms; the child's status is 0 when `blocked` returned within 1 s of the request
// and its own check passed. A call that ignores the request is killed after 20 s.
int stopped_within_a_second(const std::function<bool()>& blocked) {
    const pid_t child = spawn([blocked] {
        std::atomic<int64_t> requested_ms{-1};
        const auto start = std::chrono::steady_clock::now();
        std::thread stopper([&] {
            usleep(300000);
            requested_ms.store(elapsed_ms(start));
            error_state.stop_requested.store(1);
        });
        const bool ok = blocked();
        const int64_t returned_ms = elapsed_ms(start);
        stopper.join();
        if (!ok) return 2;
        const int64_t after_ms = returned_ms - requested_ms.load();
        return after_ms >= 0 && after_ms < 1000 ? 0 : 3;
    });
    return join(child, 20000);
}

TEST_F(NetLimits, TheStopRequestEndsASendToAPeerThatNeverReads) {
    struct Case {
        const char* name;
        std::function<void(int32_t)> send;
    };
    static const std::string big(64u << 20, 's');
    const Case cases[] = {
        {"PUT", [](int32_t h) { net_put_bytes(h, big.data(), static_cast<int64_t>(big.size())); }},
        {"PRINT #", [](int32_t h) {
             net_print(h, reinterpret_cast<const uint8_t*>(big.data()), static_cast<int64_t>(big.size()), 0, 0, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint16_t port = free_port();
        const int listener = raw_listen(port);
        ASSERT_GE(listener, 0);
        const std::function<void(int32_t)> send = c.send;
        EXPECT_EQ(stopped_within_a_second([&] {
                      const int32_t h = open_client(port);
                      if (h == 0) return false;
                      send(h);
                      // The send was cut: the stream is unusable, and says so.
                      return net_connected(h) == 0;
                  }),
                  0);
        close(listener);
    }
}

// A listener whose accept queue is full answers no handshake: the connect waits.
int full_listener(uint16_t port, std::vector<int>& held) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 0) != 0) return -1;
    for (int i = 0; i < 16; ++i) {
        const int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        held.push_back(c);
        pollfd p{c, POLLOUT, 0};
        if (poll(&p, 1, 300) == 0) return fd;   // this one waits: the queue is full
    }
    return -1;
}

TEST_F(NetLimits, AConnectToAFullAcceptQueueIsBoundedAndStops) {
    const uint16_t port = free_port();
    std::vector<int> held;
    const int listener = full_listener(port, held);
    ASSERT_GE(listener, 0) << "the accept queue never filled";
    const std::string address = "TCP/IP:" + std::to_string(port) + ":127.0.0.1";
    EXPECT_EQ(stopped_within_a_second([&] { return net_open_client(text(address)) == 0; }), 0) << "the stop request";
    // Without a stop request the bound ends it.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(net_open_client(text(address)), 0);
    const int64_t took = elapsed_ms(start);
    EXPECT_GE(took, static_cast<int64_t>(kNetConnectTimeout_ms) - 100);
    EXPECT_LE(took, static_cast<int64_t>(kNetConnectTimeout_ms) + 2500);
    EXPECT_EQ(error_state.error_number, 0u);
    for (const int fd : held) close(fd);
    close(listener);
}

TEST_F(NetLimits, TheStopRequestEndsTheExternalAddressQuery) {
    const uint16_t port = free_port();
    const int listener = raw_listen(port);
    ASSERT_GE(listener, 0);
    // A service that takes the connection and never answers.
    setenv(kNetEchoEnvironment, ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    EXPECT_EQ(stopped_within_a_second([] { return str(net_external_address()).empty(); }), 0);
    close(listener);
}

}  // namespace
}  // namespace nettest
