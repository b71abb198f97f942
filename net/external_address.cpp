// The external-address query: an HTTP request to the IP-echo service, whose body is the
// caller's IPv4 address. Every step (lookup, connect, send, each wait for more of the
// answer) shares one bound of kNetEchoTimeout_ms and leaves at the stop request, so the
// query runs on the program thread itself.
#include <arpa/inet.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "errors/errors.h"
#include "net/private/net_tables.h"
#include "platform/platform_sockets.h"
#include "strings/number_text.h"
#include "strings/strings.h"

namespace {

using Clock = std::chrono::steady_clock;

// The service to ask.
struct EchoService {
    std::string host;
    uint16_t port = kNetEchoDefaultPort;
};

// An answer larger than this is no address.
constexpr size_t kResponseMaxBytes = 64 * 1024;

void service_from_environment(EchoService& query) {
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

int32_t milliseconds_left(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int32_t>(left) : 0;
}

// The body the service answers with, or "" when there is none in time.
std::string ask(const EchoService& service, Clock::time_point deadline) {
    const std::atomic<uint8_t>* stop = &error_state.stop_requested;
    PlatformAddress4 ip{};
    ip.port = htons(service.port);
    if (!platform_socket_resolve(service.host, static_cast<uint32_t>(milliseconds_left(deadline)), stop, ip.host)) {
        return "";
    }
    const int32_t connect_ms = milliseconds_left(deadline);
    if (connect_ms == 0) return "";
    SocketOwner socket(platform_socket_connect(ip, static_cast<uint32_t>(connect_ms), stop));
    if (!socket.open()) return "";
    const std::string request = "GET /n09230945.asp HTTP/1.1\r\nHost: " + service.host + "\r\n\r\n";
    const PlatformSendPiece piece{request.data(), request.size()};
    if (platform_socket_send(socket.get(), &piece, 1, stop) < request.size()) return "";
    std::string response;
    char bytes[4096];
    for (;;) {
        const int32_t wait_ms = milliseconds_left(deadline);
        if (wait_ms == 0 || !platform_socket_wait_readable(socket.get(), static_cast<uint32_t>(wait_ms), stop)) return "";
        const int64_t got = platform_socket_receive(socket.get(), bytes, sizeof bytes);
        if (got == -EAGAIN) continue;
        if (got < 1) return "";   // closed before the answer was whole
        response.append(bytes, static_cast<size_t>(got));
        if (response.size() > kResponseMaxBytes) return "";
        std::string body;
        const Response state = parse(response, body);
        if (state == Response::wrong) return "";
        if (state == Response::complete) {
            const bool address = net_is_dotted_address(reinterpret_cast<const uint8_t*>(body.data()),
                                                       static_cast<int64_t>(body.size()));
            return address ? body : "";
        }
    }
}

}  // namespace

BasicString* net_external_address() {
    EchoService service;
    service_from_environment(service);
    const std::string body = ask(service, Clock::now() + std::chrono::milliseconds(kNetEchoTimeout_ms));
    BasicString* s = string_new(static_cast<int32_t>(body.size()), true);
    if (!body.empty()) std::memcpy(s->text, body.data(), body.size());
    return s;
}
