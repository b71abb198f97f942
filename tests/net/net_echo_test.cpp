// The external-address query against an HTTP server this test starts on loopback in
// another process: the exact request, good and bad answers, answers in pieces, and
// servers that answer wrongly or never, which give "" within the bound.
#include "net_fixture.h"

namespace nettest {
namespace {

// One write of the echo server; it sleeps pause_ms before sending bytes, so pieces with pauses
// make the query put an answer together from several reads.
struct Piece {
    std::string bytes;
    int pause_ms;   // before this piece
};

// One answer of the echo server: its pieces, then how long it keeps the connection open.
struct Answer {
    std::vector<Piece> pieces;
    // With 0 the server closes right after its last piece, so the query sees the end of the
    // stream; a long hold leaves the query to its own time bound.
    int hold_ms;
};

// The server compares the whole received request with these bytes; any other header, order or
// extra byte gives exit status 32.
constexpr char kRequest[] = "GET /n09230945.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

std::string http(const std::string& body, size_t announced) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(announced) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Serves one request; exit status 0 when the request was exactly the expected one.
pid_t serve_once(uint16_t port, const Answer& answer) {
    // The parent binds and listens before the fork, so the port already accepts connections when
    // the query starts; the child keeps its own copy of the descriptor, and the parent closes its
    // copy afterwards.
    const int listener = raw_listen(port);
    const pid_t pid = spawn([listener, answer] {
        const int fd = raw_accept(listener, 20000);
        if (fd < 0) return 30;
        std::string request;
        // Reads one byte at a time, so it stops exactly at the blank line and never takes more
        // than the request head.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const std::string more = raw_receive(fd, 1, 10000);
            if (more.empty()) return 31;
            request += more;
        }
        for (const Piece& p : answer.pieces) {
            usleep(static_cast<useconds_t>(p.pause_ms) * 1000);
            // A failed send skips the remaining pieces, but the hold and the close still happen.
            if (!raw_send(fd, p.bytes)) break;
        }
        usleep(static_cast<useconds_t>(answer.hold_ms) * 1000);
        close(fd);
        return request == kRequest ? 0 : 32;
    });
    close(listener);
    return pid;
}

class NetEcho : public NetTest {
protected:
    // The query against a fresh server giving `answer`; the time it took in ms.
    std::string query(const Answer& answer, int64_t& took_ms, int& server_status) {
        const uint16_t port = free_port();
        // Points the query at this server, overriding the closed port that SetUp chose.
        setenv(kNetEchoEnvironment, ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
        const pid_t server = serve_once(port, answer);
        const auto start = std::chrono::steady_clock::now();
        // The clock starts after the spawn, so took_ms covers only the query.
        const std::string got = str(net_external_address());
        took_ms = elapsed_ms(start);
        // Waits up to 20 s for the server; -1 means it had to be killed.
        server_status = join(server, 20000);
        return got;
    }
};

TEST_F(NetEcho, AnswersGiveTheAddressOrNothing) {
    struct Case {
        const char* name;
        Answer answer;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"good", {{{http("203.0.113.7", 11), 0}}, 0}, "203.0.113.7"},
        {"good, in pieces",
         {{{"HTTP/1.1 200 OK\r\nContent-Le", 0}, {"ngth: 7\r\n", 150}, {"\r\n1.2.", 150}, {"3.4", 150}}, 300},
         "1.2.3.4"},
        {"extreme groups", {{{http("255.0.00.199", 12), 0}}, 0}, "255.0.00.199"},
        {"not an address", {{{http("hello world", 11), 0}}, 0}, ""},
        {"group above 255", {{{http("1.2.3.256", 9), 0}}, 0}, ""},
        {"three groups", {{{http("1.2.3", 5), 0}}, 0}, ""},
        {"five groups", {{{http("1.2.3.4.5", 9), 0}}, 0}, ""},
        {"four digits", {{{http("1.2.3.1000", 10), 0}}, 0}, ""},
        {"line end after it", {{{http("1.2.3.4\r\n", 9), 0}}, 0}, ""},
        {"empty body", {{{http("", 0), 0}}, 0}, ""},
        {"length too small", {{{http("10.20.30.40", 5), 0}}, 0}, ""},
        {"length too large, then closed", {{{http("1.2.3.4", 20), 0}}, 0}, ""},
        {"no length field", {{{"HTTP/1.1 200 OK\r\n\r\n1.2.3.4", 0}}, 0}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t took = 0;
        int status = 0;
        EXPECT_EQ(query(c.answer, took, status), c.expected);
        EXPECT_EQ(status, 0) << "the request was not the expected one";
        // The "in pieces" case waits about 450 ms between pieces and then 300 ms before the close,
        // well inside this limit.
        EXPECT_LT(took, 4000) << "a closed or complete answer needs no waiting";
        EXPECT_EQ(error_state.error_number, 0u);
        // Frees this case's temporary strings before the next case.
        release();
    }
}

TEST_F(NetEcho, AServerThatNeverFinishesGivesNothingWithinTheBound) {
    struct Case {
        const char* name;
        Answer answer;
    };
    const Case cases[] = {
        {"never answers", {{}, 6500}},
        {"length too large, kept open", {{{http("1.2.3.4", 20), 0}}, 6500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t took = 0;
        int status = 0;
        EXPECT_EQ(query(c.answer, took, status), "");
        // The 100 ms of slack allows for timer granularity; the server stays silent and open for
        // 6.5 s, so the empty result must come from the query's own bound.
        EXPECT_GE(took, static_cast<int64_t>(kNetEchoTimeout_ms) - 100);
        // The bound itself plus a margin for a loaded machine.
        EXPECT_LE(took, static_cast<int64_t>(kNetEchoTimeout_ms) + 2500);
        release();
    }
}

TEST_F(NetEcho, NobodyListeningGivesNothingAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    // SetUp leaves the service pointed at a port nobody listens on, so the connect is refused at
    // once.
    EXPECT_EQ(str(net_external_address()), "");
    EXPECT_LT(elapsed_ms(start), 2000);
}

TEST_F(NetEcho, AHostNamesItsExternalAddress) {
    uint16_t port = 0;
    const int32_t host = open_host(port);
    ASSERT_NE(host, 0);
    const uint16_t echo = free_port();
    setenv(kNetEchoEnvironment, ("127.0.0.1:" + std::to_string(echo)).c_str(), 1);
    const pid_t server = serve_once(echo, {{{http("198.51.100.23", 13), 0}}, 0});
    // The host's address joins its own port with the address the echo server answered.
    EXPECT_EQ(str(net_address(host)), "TCP/IP:" + std::to_string(port) + ":198.51.100.23");
    EXPECT_EQ(join(server, 20000), 0);
}

TEST(NetDottedAddress, Table) {
    struct Case {
        const char* text;
        bool dotted;
    };
    const Case cases[] = {
        {"0.0.0.0", true},      {"255.255.255.255", true}, {"1.22.133.4", true}, {"001.002.003.004", true},
        {"256.1.1.1", false},   {"1.1.1", false},          {"1.1.1.1.", false},  {".1.1.1", false},
        {"1..1.1", false},      {"1.1.1.1 ", false},       {" 1.1.1.1", false},  {"1.1.1.-1", false},
        {"a.b.c.d", false},     {"", false},               {"1.1.1.0001", false}, {"1.1.1.999", false},
    };
    for (const Case& c : cases) {
        // The text length comes from strlen, so "" is passed as length 0.
        EXPECT_EQ(net_is_dotted_address(reinterpret_cast<const uint8_t*>(c.text), static_cast<int64_t>(std::strlen(c.text))),
                  c.dotted)
            << c.text;
    }
}

}  // namespace
}  // namespace nettest
