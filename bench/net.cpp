// Throughput of framed messages over loopback (PRINT # out, INPUT # back through an echo
// process) for 16-byte and 64 KB messages, against a plain C++ socket client sending and
// receiving the same bytes through the same echo; prints the ratios and the CPU that an
// open, idle connection costs a program that polls it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "net/net.h"
#include "platform/platform.h"
#include "strings/strings.h"
#include "ratio_reporter.h"

namespace {

uint16_t echo_port = 0;
pid_t echo_pid = 0;

// The echo process: every connection gets back exactly the bytes it sent.
void run_echo(int listener) {
    std::vector<pollfd> fds = {{listener, POLLIN, 0}};
    std::vector<char> buffer(1 << 20);
    for (;;) {
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents & POLLIN) {
            const int fd = accept(listener, nullptr, nullptr);
            if (fd >= 0) {
                const int on = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                fds.push_back({fd, POLLIN, 0});
            }
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
            const ssize_t n = recv(fds[i].fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) {
                close(fds[i].fd);
                fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
                --i;
                continue;
            }
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = send(fds[i].fd, buffer.data() + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
                if (w <= 0) break;
                done += w;
            }
        }
    }
}

void start_echo() {
    if (echo_pid != 0) return;
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 16);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    echo_port = ntohs(a.sin_port);
    echo_pid = fork();
    if (echo_pid == 0) {
        run_echo(listener);
        _exit(0);
    }
    close(listener);
}

void stop_echo() {
    if (echo_pid == 0) return;
    kill(echo_pid, SIGTERM);
    waitpid(echo_pid, nullptr, 0);
    echo_pid = 0;
}

BasicString* text(const std::string& s) {
    BasicString* b = string_new(static_cast<int32_t>(s.size()), true);
    if (!s.empty()) std::memcpy(b->text, s.data(), s.size());
    return b;
}

int32_t open_runtime_client() {
    static bool engine = false;
    if (!engine) {
        string_engine_init();
        engine = true;
    }
    start_echo();
    return net_open_client(text("TCP/IP:" + std::to_string(echo_port) + ":127.0.0.1"));
}

// Messages kept in flight at once: about 64 KB, so neither side's send can block for
// want of the other reading.
int64_t window_for(int64_t size) { return size >= 65536 ? 1 : 64; }

void framed_runtime(benchmark::State& state) {
    const int64_t size = state.range(0);
    const int64_t window = window_for(size);
    const int32_t h = open_runtime_client();
    if (h == 0) {
        state.SkipWithError("no connection to the echo process");
        return;
    }
    const int32_t mark = string_temporary_mark();
    const std::string payload(static_cast<size_t>(size), 'm');
    BasicString* received = string_new(0, false);
    for (auto _ : state) {
        for (int64_t i = 0; i < window; ++i) {
            net_print(h, reinterpret_cast<const uint8_t*>(payload.data()), size, 0, 0, 1);
        }
        for (int64_t i = 0; i < window;) {
            net_input_string(h, received);
            // Nothing yet: let the echo process run (the machine may have few cores).
            if (net_eof(h) == 0) ++i;
            else sched_yield();
        }
        string_release_temporaries(mark, 0);
    }
    if (received->length != size) state.SkipWithError("wrong message size");
    string_free(received);
    net_close(h);
    state.SetItemsProcessed(state.iterations() * window);
    state.SetBytesProcessed(state.iterations() * window * size);
}

void framed_plain(benchmark::State& state) {
    const int64_t size = state.range(0);
    const int64_t window = window_for(size);
    start_echo();
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(echo_port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        state.SkipWithError("no connection to the echo process");
        return;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The same bytes as PRINT # sends: header, length field, data.
    uint8_t header[kNetFrameHeaderMax];
    const int32_t header_size = net_frame_header(static_cast<uint64_t>(size), false, header);
    std::vector<uint8_t> frame(header, header + header_size);
    frame.resize(static_cast<size_t>(header_size + size), 'm');
    std::vector<uint8_t> back(frame.size() * static_cast<size_t>(window));
    for (auto _ : state) {
        for (int64_t i = 0; i < window; ++i) send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        size_t got = 0;
        while (got < back.size()) {
            const ssize_t n = recv(fd, back.data() + got, back.size() - got, 0);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
    }
    close(fd);
    state.SetItemsProcessed(state.iterations() * window);
    state.SetBytesProcessed(state.iterations() * window * size);
}

BENCHMARK(framed_runtime)->Name("framed/runtime")->Arg(16)->Arg(65536)->UseRealTime();
BENCHMARK(framed_plain)->Name("framed/plain_socket")->Arg(16)->Arg(65536)->UseRealTime();

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A program that polls an open connection nobody writes to, 100 times a second
// (INPUT #, EOF, then a 10 ms sleep), for `seconds`: its CPU as a share of one core.
void report_idle_connection(double seconds) {
    const int32_t h = open_runtime_client();
    if (h == 0) return;
    BasicString* received = string_new(0, false);
    const double cpu_start = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    int64_t polls = 0;
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        net_input_string(h, received);
        if (net_eof(h) == 0) break;
        ++polls;
        platform_sleep_ms(10);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("idle open connection polled %lld times in %.1f s: %.3f %% of one core\n", static_cast<long long>(polls),
                wall, 100.0 * (cpu_seconds() - cpu_start) / wall);
    string_free(received);
    net_close(h);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Wall time per round of messages: the echo process does half the work.
    RatioReporter reporter({{"framed/runtime/16", "framed/plain_socket/16"},
                            {"framed/runtime/65536", "framed/plain_socket/65536"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    report_idle_connection(3.0);
    stop_echo();
    benchmark::Shutdown();
    return 0;
}
