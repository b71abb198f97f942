// Load over loopback between two processes, nothing lost: 100 clients against one host
// exchanging 1,000 framed messages each way (checked by content hash, in order), and raw
// GET/PUT streams of 100 MB each way compared byte for byte. Sanitizer builds run a tenth.
#include <unordered_map>

#include "net_fixture.h"

namespace nettest {
namespace {

uint64_t splitmix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

uint64_t fnv1a(const uint8_t* p, size_t n) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// Message `index` of connection `id` in one direction: mostly 0-4,096 bytes, one in a
// hundred up to 100,000.
std::string make_message(uint32_t id, uint32_t direction, uint32_t index) {
    // The key packs id from bit 33, direction at bit 32 and index in the low 32 bits, so each (id,
    // direction, index) triple gets its own seed. For example, id 3, direction 1 and index 5 give
    // (3<<33)^(1<<32)^5. Both processes can therefore rebuild any message without sharing state.
    uint64_t state = splitmix((static_cast<uint64_t>(id) << 33) ^ (static_cast<uint64_t>(direction) << 32) ^ index);
    // When state%100 is 0, about one message in a hundred, the length is (state>>8)%100001, which
    // ranges from 0 to 100,000. Otherwise it is (state>>8)%4097, which ranges from 0 to 4,096. A
    // length of 0 is possible and gives an empty message.
    const size_t length = state % 100 == 0 ? (state >> 8) % 100001 : (state >> 8) % 4097;
    std::string m(length, '\0');
    // Each 8-byte block takes a fresh splitmix step and uses its bytes lowest first. The last
    // block is cut short by the i + j < length check.
    for (size_t i = 0; i < length; i += 8) {
        state = splitmix(state);
        for (size_t j = 0; j < 8 && i + j < length; ++j) m[i + j] = static_cast<char>(state >> (8 * j));
    }
    return m;
}

constexpr uint32_t kToHost = 0;
constexpr uint32_t kToClient = 1;
constexpr uint32_t kInt32Type = 32;

void print_message(int32_t h, const std::string& m) {
    // The client reads this back with net_input_string, and the host does the same with the
    // client's messages.
    net_print(h, reinterpret_cast<const uint8_t*>(m.data()), static_cast<int64_t>(m.size()), 0, 0, 1);
}

bool same_by_hash(const BasicString* got, const std::string& expected) {
    // Lengths are compared first, so the hashes are only computed for equal sizes. Content that
    // differs but collides in the hash would still pass.
    return static_cast<size_t>(got->length) == expected.size() &&
           fnv1a(got->text, static_cast<size_t>(got->length)) ==
               fnv1a(reinterpret_cast<const uint8_t*>(expected.data()), expected.size());
}

// The host process: accepts every client, learns its number from its first message,
// answers each message with its own next one, then sees every client leave with nothing
// left over. Exit status 0 when all of that held.
int host_process(uint16_t port, int clients, int messages) {
    // Temporary strings made in the loop are released back to this mark on each pass.
    const int32_t mark = string_temporary_mark();
    // Clears any error left from earlier, because the loop treats any nonzero error as failure
    // (status 13).
    error_state.error_number = 0;
    int32_t host = 0;
    // Retries for about two seconds (200 tries of 10 ms) until the port can be listened on.
    for (int i = 0; i < 200 && host == 0; ++i) {
        host = net_open_host(text("TCP/IP:" + std::to_string(port)));
        if (host == 0) usleep(10000);
    }
    // Each failure point has its own status from 10 to 16, so the parent's join shows where the
    // host stopped.
    if (host == 0) return 10;
    // The per-connection state: id stays -1 until the client's number arrives, and received counts
    // the answered messages.
    struct Peer {
        int32_t handle;
        int32_t id = -1;
        int received = 0;
    };
    std::vector<Peer> peers;
    BasicString* v = string_new(0, false);
    int finished = 0;
    const auto start = std::chrono::steady_clock::now();
    while (finished < clients) {
        // This 110 s limit lies beyond the parent's 100 s loop, so the parent gives up first.
        if (elapsed_ms(start) > 110000) return 11;
        bool progress = false;
        // Accepting stops once every client has a connection.
        if (static_cast<int>(peers.size()) < clients) {
            const int32_t h = net_accept(host);
            if (h != 0) {
                peers.push_back(Peer{h});
                progress = true;
            }
        }
        for (Peer& p : peers) {
            // A client's first message is its number as text. No framed message is handled for
            // that peer until the number has been read.
            if (p.id < 0) {
                long double id = 0;
                if (net_input_number(p.handle, kInt32Type, id)) {
                    p.id = static_cast<int32_t>(id);
                    progress = true;
                }
                continue;
            }
            if (p.received == messages) continue;
            net_input_string(p.handle, v);
            // A nonzero EOF after the read means no complete message arrived on this pass.
            if (net_eof(p.handle) != 0) continue;
            if (!same_by_hash(v, make_message(static_cast<uint32_t>(p.id), kToHost, static_cast<uint32_t>(p.received)))) {
                return 12;
            }
            // The answer to message k is the host's own message k. The client sends message k+1
            // only after it gets this answer, so both sides move in lockstep.
            print_message(p.handle, make_message(static_cast<uint32_t>(p.id), kToClient, static_cast<uint32_t>(p.received)));
            ++p.received;
            // A peer counts as finished exactly once, when its last message has been answered.
            if (p.received == messages) ++finished;
            progress = true;
        }
        string_release_temporaries(mark, 0);
        if (error_state.error_number != 0) return 13;
        // Sleeps only on a pass that did nothing, so a busy exchange is never slowed.
        if (!progress) usleep(100);
    }
    // Every client closes; nothing arrives after its last message.
    for (Peer& p : peers) {
        // Waits until each client has closed its end.
        while (net_connected(p.handle) != 0) {
            if (elapsed_ms(start) > 115000) return 14;
            usleep(1000);
        }
        // A read after the close must report EOF -1, which shows that no stray bytes followed the
        // last message.
        net_input_string(p.handle, v);
        if (net_eof(p.handle) != -1) return 15;
    }
    // peers holds exactly clients entries once all have finished. Ids that are in range and never
    // repeat therefore cover 0 to clients-1 once each.
    std::vector<bool> seen(static_cast<size_t>(clients));
    for (const Peer& p : peers) {
        if (p.id < 0 || p.id >= clients || seen[static_cast<size_t>(p.id)]) return 16;
        seen[static_cast<size_t>(p.id)] = true;
    }
    return 0;
}

class NetLoad : public NetTest {};

TEST_F(NetLoad, HundredClientsExchangeFramedMessagesBothWays) {
    const int clients = 100;
    const int messages = 1000 / kLoadDivisor;
    const uint16_t port = free_port();
    // The host runs in a forked process, and the lambda's return value becomes its exit status,
    // which join reads.
    const pid_t child = spawn([=] { return host_process(port, clients, messages); });

    const auto start = std::chrono::steady_clock::now();
    std::vector<int32_t> handles;
    for (int id = 0; id < clients; ++id) {
        int32_t h = 0;
        // eventually keeps retrying while the child has not yet started listening.
        ASSERT_TRUE(eventually([&] { return (h = open_client(port)) != 0; })) << "client " << id;
        handles.push_back(h);
        const std::string number = std::to_string(id);
        // Sends the client's number first, which the host reads as an INT32 number.
        net_print(h, reinterpret_cast<const uint8_t*>(number.data()), static_cast<int64_t>(number.size()), 0, 0, 1);
        // Only message 0 is sent up front. Each later message goes out after the reply to the
        // previous one.
        print_message(h, make_message(static_cast<uint32_t>(id), kToHost, 0));
    }
    std::vector<int> received(static_cast<size_t>(clients));
    BasicString* v = string_new(0, false);
    int finished = 0;
    uint64_t bytes = 0;
    while (finished < clients && elapsed_ms(start) < 100000) {
        bool progress = false;
        for (int id = 0; id < clients; ++id) {
            int& got = received[static_cast<size_t>(id)];
            if (got == messages) continue;
            const int32_t h = handles[static_cast<size_t>(id)];
            net_input_string(h, v);
            if (net_eof(h) != 0) continue;
            const std::string expected = make_message(static_cast<uint32_t>(id), kToClient, static_cast<uint32_t>(got));
            ASSERT_TRUE(same_by_hash(v, expected)) << "client " << id << " message " << got;
            bytes += expected.size();
            ++got;
            // After the reply to the last message nothing more is sent. For example, with 1,000
            // messages, got reaches 1,000 and the client is marked finished.
            if (got < messages) {
                const std::string next = make_message(static_cast<uint32_t>(id), kToHost, static_cast<uint32_t>(got));
                bytes += next.size();
                print_message(h, next);
            } else {
                ++finished;
            }
            progress = true;
        }
        // Releases the loop's temporary strings, as the host does with its mark.
        release();
        ASSERT_EQ(error_state.error_number, 0u);
        if (!progress) usleep(100);
    }
    const int64_t took_ms = elapsed_ms(start);
    EXPECT_EQ(finished, clients) << "after " << took_ms << " ms";
    // Closing every client ends the host's wait on net_connected, so the child can exit.
    for (const int32_t h : handles) net_close(h);
    EXPECT_EQ(join(child, 30000), 0);
    string_free(v);
    std::printf("%d clients x %d messages each way: %.1f MB in %lld ms\n", clients, messages,
                static_cast<double>(bytes) / 1e6, static_cast<long long>(took_ms));
}

// Byte k of the raw stream with a given seed.
void fill_stream(uint64_t seed, uint64_t offset, uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint64_t k = offset + i;
        // Byte k is byte k&7 of splitmix(seed ^ (k>>3)). For example, k = 13 uses block 1 and
        // takes its byte 5. Any offset can be produced on its own, so senders and readers agree
        // however the stream is cut into pieces.
        out[i] = static_cast<uint8_t>(splitmix(seed ^ (k >> 3)) >> (8 * (k & 7)));
    }
}

// Sends `total` bytes of the stream in PUTs of varying size.
bool put_stream(int32_t h, uint64_t seed, uint64_t total) {
    std::vector<uint8_t> piece(256 * 1024);
    uint64_t sent = 0;
    uint64_t state = seed;
    while (sent < total) {
        state = splitmix(state);
        // Piece sizes run from 1 to 262,144 bytes and come from their own splitmix chain. The last
        // piece is capped at the bytes still to send.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(1 + state % piece.size(), total - sent));
        fill_stream(seed, sent, piece.data(), n);
        net_put_bytes(h, piece.data(), static_cast<int64_t>(n));
        // Stops with false as soon as the connection is gone.
        if (net_connected(h) == 0) return false;
        sent += n;
    }
    return true;
}

// Reads `total` bytes with GETs of every buffered byte and of fixed-size variables in
// turn; false at the first byte that differs or when the time runs out.
bool get_stream(int32_t h, uint64_t seed, uint64_t total, int timeout_ms) {
    const auto start = std::chrono::steady_clock::now();
    const int32_t mark = string_temporary_mark();
    BasicString* v = string_new(0, false);
    std::vector<uint8_t> expected;
    uint8_t fixed[1000];
    uint64_t got = 0;
    bool whole = true;
    while (got < total) {
        if (elapsed_ms(start) > timeout_ms) return false;
        const uint8_t* data = nullptr;
        size_t n = 0;
        if (whole) {
            net_get_string(h, v);
            data = v->text;
            n = static_cast<size_t>(v->length);
        } else {
            // Fixed reads ask for 1 + got%1000 bytes, capped at what is left. For example, got =
            // 2,500 asks for 501 bytes.
            const size_t want = static_cast<size_t>(std::min<uint64_t>(1 + got % sizeof fixed, total - got));
            net_get_bytes(h, fixed, static_cast<int64_t>(want));
            // A nonzero EOF means the fixed-size read could not be filled yet, so n stays 0 and
            // the next pass retries.
            if (net_eof(h) == 0) {
                data = fixed;
                n = want;
            }
        }
        // The two kinds of read alternate even when a read returns nothing.
        whole = !whole;
        if (n == 0) {
            usleep(200);
            continue;
        }
        // Receiving more bytes than total counts as a failure, because nothing may follow the
        // stream.
        if (got + n > total) return false;
        expected.resize(n);
        fill_stream(seed, got, expected.data(), n);
        if (std::memcmp(expected.data(), data, n) != 0) return false;
        got += n;
        string_release_temporaries(mark, 0);
    }
    string_free(v);
    return true;
}

TEST_F(NetLoad, RawStreamsArriveByteForByte) {
    const uint64_t total = 100'000'000ull / kLoadDivisor;
    const uint16_t port = free_port();
    const pid_t child = spawn([=] {
        error_state.error_number = 0;
        int32_t h = 0;
        // The parent opens its host only after the spawn, so the child retries for about five
        // seconds.
        for (int i = 0; i < 500 && h == 0; ++i) {
            h = net_open_client(text("TCP/IP:" + std::to_string(port) + ":127.0.0.1"));
            if (h == 0) usleep(10000);
        }
        if (h == 0) return 20;
        // The child sends seed 1 and then reads seed 2. The parent does the opposite, so each
        // direction carries a different stream.
        if (!put_stream(h, 1, total)) return 21;
        if (!get_stream(h, 2, total, 100000)) return 22;
        net_close(h);
        // A pending error fails the run even when every byte matched.
        return error_state.error_number == 0 ? 0 : 23;
    });
    const int32_t host = net_open_host(text("TCP/IP:" + std::to_string(port)));
    ASSERT_NE(host, 0);
    const int32_t h = accept_one(host, 20000);
    ASSERT_NE(h, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(get_stream(h, 1, total, 100000)) << "from the other process";
    // in_ms times only the inbound stream, and the final print adds the outbound one.
    const int64_t in_ms = elapsed_ms(start);
    EXPECT_TRUE(put_stream(h, 2, total)) << "to the other process";
    EXPECT_EQ(join(child, 100000), 0);
    // Nothing beyond the stream.
    ASSERT_TRUE(eventually([&] { return net_connected(h) == 0; }));
    uint8_t extra = 0;
    // A GET after the peer has closed must report EOF -1, meaning no byte arrived beyond the
    // stream.
    net_get_bytes(h, &extra, 1);
    EXPECT_EQ(net_eof(h), -1);
    std::printf("raw stream of %llu bytes each way: in %lld ms, both %lld ms\n", static_cast<unsigned long long>(total),
                static_cast<long long>(in_ms), static_cast<long long>(elapsed_ms(start)));
}

}  // namespace
}  // namespace nettest
