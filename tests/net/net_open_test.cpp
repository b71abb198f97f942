// Opening hosts and clients from address texts, accepting, handle numbering and reuse,
// closing, the connected query, the address query and the errors of each, over loopback.
#include "net_fixture.h"

namespace nettest {
namespace {

class NetOpen : public NetTest {};

TEST_F(NetOpen, HostAddressTexts) {
    struct Case {
        const char* text;   // %d stands for a free port
        bool opens;
        int32_t error;
    };
    const Case cases[] = {
        {"TCP/IP:%d", true, 0},
        {"tcp/ip:%d", true, 0},
        {"Tcp/Ip:%d", true, 0},
        {"TCP/IP: %d", true, 0},            // VAL skips blanks
        {"UDP:%d", false, kErrorIllegalFunctionCall},
        {"TCP/IP", false, kErrorIllegalFunctionCall},
        {"", false, kErrorIllegalFunctionCall},
        {"TCPIP:%d", false, kErrorIllegalFunctionCall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string t = c.text;
        // Each case gets a fresh port, so a host left open by one case cannot clash with the next.
        const uint16_t port = free_port();
        if (const size_t at = t.find("%d"); at != std::string::npos) t.replace(at, 2, std::to_string(port));
        // The error is cleared before each case, so each EXPECT sees only that case's error.
        error_state.error_number = 0;
        const int32_t h = net_open_host(text(t));
        EXPECT_EQ(error_state.error_number, static_cast<uint32_t>(c.error));
        EXPECT_EQ(h != 0, c.opens);
        if (h != 0) {
            // Host handles are negative numbers.
            EXPECT_LT(h, 0);
            // The host really listens on that port.
            const int fd = raw_connect(port, 2000);
            EXPECT_GE(fd, 0);
            if (fd >= 0) close(fd);
            net_close(h);
        }
    }
}

TEST_F(NetOpen, ClientAddressTexts) {
    uint16_t port = 0;
    const int32_t host = open_host(port);
    ASSERT_NE(host, 0);
    // closed is a free port that nobody listens on.
    const uint16_t closed = free_port();
    struct Case {
        std::string text;
        bool opens;
        int32_t error;
    };
    const std::string p = std::to_string(port);
    const Case cases[] = {
        {"TCP/IP:" + p + ":127.0.0.1", true, 0},
        // "localhost" opens where the machine's name table knows it.
        {"tcp/ip:" + p + ":localhost", localhost_resolves(), 0},
        {"TCP/IP:" + p + ":127.0.0.2", true, 0},                       // any loopback address
        {"TCP/IP:" + p, false, kErrorIllegalFunctionCall},             // no second ":"
        {"TCP/IP:" + p + ":", false, kErrorIllegalFunctionCall},       // empty host
        {"TCP/IP:", false, kErrorIllegalFunctionCall},
        {"HTTP:" + p + ":127.0.0.1", false, kErrorIllegalFunctionCall},
        {"TCP/IP:" + std::to_string(closed) + ":127.0.0.1", false, 0},  // nobody listens: 0, no error
        {"TCP/IP:" + p + std::string(":127.0.0.1\0x", 12), false, 0},  // a zero byte names no host
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        error_state.error_number = 0;
        const int32_t h = net_open_client(text(c.text));
        EXPECT_EQ(error_state.error_number, static_cast<uint32_t>(c.error));
        EXPECT_EQ(h != 0, c.opens);
        if (h != 0) {
            EXPECT_EQ(net_connected(h), -1);
            // Each connection is accepted and closed, so the host's queue is empty for the next
            // case.
            const int32_t accepted = accept_one(host);
            EXPECT_NE(accepted, 0);
            net_close(accepted);
            net_close(h);
        }
    }
}

TEST_F(NetOpen, AcceptWithNobodyWaitingAndOnOtherHandles) {
    uint16_t port = 0;
    const int32_t host = open_host(port);
    ASSERT_NE(host, 0);
    // A host with nothing waiting returns 0 and sets no error.
    EXPECT_EQ(net_accept(host), 0);
    EXPECT_EQ(error_state.error_number, 0u);

    const int32_t client = open_client(port);
    ASSERT_NE(client, 0);
    const int32_t accepted = accept_one(host);
    ASSERT_NE(accepted, 0);
    EXPECT_EQ(net_accept(host), 0) << "one client, one connection";

    struct Case {
        const char* name;
        int32_t handle;
    };
    // None of these is a host, and each makes accept fail with the invalid handle error rather
    // than the bad file number error.
    const Case not_hosts[] = {{"client", client}, {"accepted", accepted}, {"zero", 0}, {"positive", 3},
                              {"never opened", -99}, {"lowest", INT32_MIN}};
    for (const Case& c : not_hosts) {
        SCOPED_TRACE(c.name);
        error_state.error_number = 0;
        EXPECT_EQ(net_accept(c.handle), 0);
        EXPECT_EQ(error_state.error_number, static_cast<uint32_t>(kErrorInvalidHandle));
    }
}

TEST_F(NetOpen, HandlesCountDownAndTheLastReleasedIsReusedFirst) {
    uint16_t port = 0;
    const int32_t host = open_host(port);
    // In a fresh fixture the first handle is -1, and later handles count down from there.
    EXPECT_EQ(host, -1);
    // Each client is accepted at once: a host's queue of unaccepted connections is short,
    // and a connect beyond it waits for the system's retries.
    const auto open_client = [&](uint16_t to) {
        const int32_t h = NetTest::open_client(to);
        if (h != 0) accept_one(host);
        return h;
    };
    const int32_t a = open_client(port);   // its accepted connection is -3
    const int32_t b = open_client(port);   // -5
    const int32_t c = open_client(port);   // -7
    EXPECT_EQ(a, -2);
    EXPECT_EQ(b, -4);
    EXPECT_EQ(c, -6);
    net_close(b);
    net_close(a);
    // b (-4) was released first and a (-2) last, so -2 is the first to be reused. Its accepted
    // connection then takes -4.
    EXPECT_EQ(open_client(port), -2) << "the most recently released index first";
    // This returns 0 because the lambda has already accepted every client.
    EXPECT_EQ(net_accept(host), 0);
    EXPECT_EQ(open_client(port), -8) << "its connection took -4";
    // A failed open takes no index.
    EXPECT_EQ(open_client(free_port()), 0);
    // The previous client took -8 and its connection took -9, which leaves -10.
    EXPECT_EQ(open_client(port), -10);
}

TEST_F(NetOpen, CloseOfClosedOrUnknownHandlesIsIgnored) {
    uint16_t port = 0;
    const int32_t host = open_host(port);
    const int32_t client = open_client(port);
    // The repeated close and the closes of unknown handles must all pass silently.
    net_close(client);
    net_close(client);
    net_close(-1000);
    net_close(0);
    net_close(INT32_MIN);
    EXPECT_EQ(error_state.error_number, 0u);
    // A closed handle is a bad file number for everything else.
    EXPECT_EQ(net_connected(client), 0);
    EXPECT_EQ(error_state.error_number, static_cast<uint32_t>(kErrorBadFileNameOrNumber));
    error_state.error_number = 0;
    EXPECT_EQ(net_connected(host), -1) << "a host stays usable";
    // net_close_all also closes the host, which frees its port for the reopen below.
    net_close_all();
    EXPECT_EQ(net_connected(host), 0);
    EXPECT_EQ(error_state.error_number, static_cast<uint32_t>(kErrorBadFileNameOrNumber));
    error_state.error_number = 0;
    // The port is free again.
    EXPECT_NE(net_open_host(text("TCP/IP:" + std::to_string(port))), 0);
}

TEST_F(NetOpen, StreamOperationsOnHostsAndNonHandlesRaise52) {
    uint16_t port = 0;
    const int32_t host = open_host(port);
    uint8_t bytes[4] = {};
    BasicString* s = string_new(0, false);
    long double number = 7;
    const std::vector<std::pair<const char*, std::function<void(int32_t)>>> operations = {
        {"GET", [&](int32_t h) { net_get_bytes(h, bytes, 4); }},
        {"GET string", [&](int32_t h) { net_get_string(h, s); }},
        {"PUT", [&](int32_t h) { net_put_bytes(h, bytes, 4); }},
        {"PRINT #", [&](int32_t h) { net_print(h, bytes, 4, 0, 0, 1); }},
        {"INPUT # string", [&](int32_t h) { net_input_string(h, s); }},
        {"INPUT # number", [&](int32_t h) { net_input_number(h, 16, number); }},
        {"EOF", [&](int32_t h) { net_eof(h); }},
        {"connected", [&](int32_t h) { net_connected(h); }},
        {"address", [&](int32_t h) { net_address(h); }},
    };
    for (const auto& [name, operation] : operations) {
        // 5 is positive and so is no net handle, and -77 was never opened.
        for (const int32_t h : {host, 0, 5, -77}) {
            // A host does answer the connected query and the address query, so those two are
            // skipped for it.
            if (h == host && (std::string(name) == "connected" || std::string(name) == "address")) continue;
            SCOPED_TRACE(std::string(name) + " on " + std::to_string(h));
            error_state.error_number = 0;
            operation(h);
            EXPECT_EQ(error_state.error_number, static_cast<uint32_t>(kErrorBadFileNameOrNumber));
        }
    }
    // A failed INPUT # leaves its number unchanged.
    EXPECT_EQ(number, 7);
    string_free(s);
}

TEST_F(NetOpen, NothingHappensWhileAnErrorIsPending) {
    uint16_t port = 0;
    const int32_t host = open_host(port);
    const int32_t client = open_client(port);
    // With error 62 pending, every call below must do nothing at all, including the close.
    error_state.error_number = 62;
    EXPECT_EQ(net_open_host(text("TCP/IP:" + std::to_string(free_port()))), 0);
    EXPECT_EQ(open_client(port), 0);
    EXPECT_EQ(net_accept(host), 0);
    net_close(client);
    net_print(client, reinterpret_cast<const uint8_t*>("x"), 1, 0, 0, 1);
    EXPECT_EQ(error_state.error_number, 62u);
    error_state.error_number = 0;
    EXPECT_EQ(net_connected(client), -1) << "CLOSE did nothing";
    // The client opened before the error is still waiting to be accepted.
    const int32_t accepted = accept_one(host);
    ASSERT_NE(accepted, 0);
    std::string got;
    // If the earlier "x" had been sent, the first record read would be "x" instead of "y".
    net_print(client, reinterpret_cast<const uint8_t*>("y"), 1, 0, 0, 1);
    ASSERT_TRUE(input_within(accepted, got));
    EXPECT_EQ(got, "y") << "the PRINT # made while the error was pending sent nothing";
}

TEST_F(NetOpen, AddressesOfHostsClientsAndConnections) {
    uint16_t port = 0;
    const int32_t host = open_host(port);
    const std::string p = std::to_string(port);
    // The echo service is not there, so a host names its local address.
    EXPECT_EQ(str(net_address(host)), "TCP/IP:" + p + ":127.0.0.1");

    const int32_t to_one = open_client(port, "127.0.0.1");
    const int32_t to_two = open_client(port, "127.0.0.2");
    EXPECT_EQ(str(net_address(to_one)), "TCP/IP:" + p + ":127.0.0.1");
    EXPECT_EQ(str(net_address(to_two)), "TCP/IP:" + p + ":127.0.0.2");
    int connections = 2;
    if (localhost_resolves()) {
        const int32_t by_name = open_client(port, "localhost");
        // A client opened by name reports the numeric address it connected to.
        EXPECT_EQ(str(net_address(by_name)), "TCP/IP:" + p + ":127.0.0.1");
        ++connections;
    }

    // An accepted connection names its peer, with the host's port.
    for (int i = 0; i < connections; ++i) {
        const int32_t accepted = accept_one(host);
        ASSERT_NE(accepted, 0);
        const std::string a = str(net_address(accepted));
        // rfind with position 0 is a prefix test.
        EXPECT_EQ(a.rfind("TCP/IP:" + p + ":127.0.0.", 0), 0u) << a;
        // "TCP/IP:" is 7 characters, and the port and a ":" follow it, so the dotted part starts
        // at 8 + p.size(). For example, port 40000 skips 13 characters.
        EXPECT_TRUE(net_is_dotted_address(reinterpret_cast<const uint8_t*>(a.data()) + 8 + p.size(),
                                          static_cast<int64_t>(a.size() - 8 - p.size())))
            << a;
    }
    EXPECT_EQ(error_state.error_number, 0u);
    // An unknown handle gives an empty address and the bad file number error.
    EXPECT_EQ(str(net_address(-50)), "");
    EXPECT_EQ(error_state.error_number, static_cast<uint32_t>(kErrorBadFileNameOrNumber));
}

TEST_F(NetOpen, PortIsValTakenAs16Bits) {
    // 65536 + p names port p; the address keeps the 16-bit value.
    const uint16_t port = free_port();
    // For example, port 5000 is written as "TCP/IP:70536", and the address still reports 5000.
    const int32_t host = net_open_host(text("TCP/IP:" + std::to_string(65536 + port)));
    ASSERT_NE(host, 0);
    EXPECT_EQ(str(net_address(host)), "TCP/IP:" + std::to_string(port) + ":127.0.0.1");
    // "5000.4" has a fraction, and VAL's value is rounded back to port 5000.
    const int32_t client = net_open_client(text("TCP/IP:" + std::to_string(port) + ".4:127.0.0.1"));
    EXPECT_NE(client, 0) << "VAL rounds the port";
}

}  // namespace
}  // namespace nettest
