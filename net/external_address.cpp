// The external-address query: an HTTP request to the IP-echo service, whose body is the
// caller's IPv4 address. Resolving and connecting can block for as long as the system
// likes, so they run on a helper thread; the program thread waits for the answer at most
// kNetEchoTimeout_ms and otherwise returns "", leaving the helper to finish by itself.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "net/private/net_tables.h"
#include "platform/platform.h"
#include "strings/number_text.h"
#include "strings/strings.h"

namespace {

using Clock = std::chrono::steady_clock;

// Between the program thread and the helper: the helper writes `body` and then sets
// `done`; the program thread reads the body only after seeing `done`.
struct EchoQuery {
    std::string host;
    uint16_t port = kNetEchoDefaultPort;
    Clock::time_point deadline;
    std::string body;
    std::atomic<bool> done{false};
};

void service_from_environment(EchoQuery& query) {
    query.host = kNetEchoDefaultHost;
    query.port = kNetEchoDefaultPort;
    const char* setting = std::getenv(kNetEchoEnvironment);
    if (setting == nullptr || *setting == '\0') return;
    std::string text = setting;
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        query.port = static_cast<uint16_t>(std::strtoul(text.c_str() + colon + 1, nullptr, 10));
        text.resize(colon);
    }
    query.host = text;
}

// The IPv4 address of a name through the system's reentrant resolver (the helper may
// run beside the program thread's own SDL_net lookups).
bool resolve(const std::string& host, uint16_t port, IPaddress& out) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
    out.host = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    SDLNet_Write16(port, &out.port);
    return true;
}

// The body of a complete response: Content-Length bytes after the blank line. "wait"
// while more may come, "" (and false) when the response can no longer be right.
enum class Response { wait, complete, wrong };

Response parse(const std::string& response, std::string& body) {
    const size_t field = response.find("Content-Length:");
    if (field == std::string::npos) return Response::wait;
    const size_t line_end = response.find("\r\n", field);
    if (line_end == std::string::npos) return Response::wait;
    const size_t value_start = field + std::strlen("Content-Length:");
    const long double length = number_parse_bytes(reinterpret_cast<const uint8_t*>(response.data()) + value_start,
                                                  static_cast<int32_t>(line_end - value_start));
    const size_t headers_end = response.find("\r\n\r\n");
    if (headers_end == std::string::npos) return Response::wait;
    const size_t held = response.size() - (headers_end + 4);
    if (length < 0 || static_cast<long double>(held) > length) return Response::wrong;
    if (static_cast<long double>(held) < length) return Response::wait;
    body = response.substr(headers_end + 4);
    return Response::complete;
}

void run_query(const std::shared_ptr<EchoQuery>& query) {
    IPaddress ip{};
    SocketOwner socket;
    if (resolve(query->host, query->port, ip)) socket.reset(SDLNet_TCP_Open(&ip));
    SocketSetOwner set;
    if (socket != nullptr) {
        set.reset(SDLNet_AllocSocketSet(1));
        if (set != nullptr && SDLNet_TCP_AddSocket(set.get(), socket.get()) < 0) set.reset();
    }
    if (set != nullptr) {
        const std::string request = "GET /n09230945.asp HTTP/1.1\r\nHost: " + query->host + "\r\n\r\n";
        const int length = static_cast<int>(request.size());
        if (SDLNet_TCP_Send(socket.get(), request.data(), length) == length) {
            std::string response;
            char piece[4096];
            // Each step waits up to 50 ms for more of the answer.
            while (Clock::now() < query->deadline) {
                const int ready = SDLNet_CheckSockets(set.get(), 50);
                if (ready < 0) break;
                if (ready == 0) continue;
                const int got = SDLNet_TCP_Recv(socket.get(), piece, sizeof piece);
                if (got < 1) break;   // closed before the answer was whole
                response.append(piece, static_cast<size_t>(got));
                std::string body;
                const Response state = parse(response, body);
                if (state == Response::wrong) break;
                if (state == Response::complete) {
                    if (net_is_dotted_address(reinterpret_cast<const uint8_t*>(body.data()),
                                              static_cast<int64_t>(body.size()))) {
                        query->body = body;
                    }
                    break;
                }
            }
        }
        SDLNet_TCP_DelSocket(set.get(), socket.get());
    }
    query->done.store(true);
}

}  // namespace

BasicString* net_external_address() {
    auto empty = [] { return string_new(0, true); };
    if (!net_ready()) return empty();
    auto query = std::make_shared<EchoQuery>();
    service_from_environment(*query);
    query->deadline = Clock::now() + std::chrono::milliseconds(kNetEchoTimeout_ms);
    try {
        std::thread(run_query, query).detach();
    } catch (...) {
        return empty();
    }
    while (!query->done.load()) {
        if (Clock::now() >= query->deadline) return empty();
        platform_sleep_ms(10);
    }
    BasicString* s = string_new(static_cast<int32_t>(query->body.size()), true);
    if (!query->body.empty()) std::memcpy(s->text, query->body.data(), query->body.size());
    return s;
}
