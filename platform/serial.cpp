// Serial lines on Linux: device names, termios set-up, and reads and writes with
// total timeouts the way the DOS-era programs expect them.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/private/serial_termios.h"

namespace {

struct BaudRate {
    uint32_t baud;
    speed_t code;
};

constexpr BaudRate kBaudRates[] = {
    {50, B50},         {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},       {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},     {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},   {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

bool baud_code(uint32_t baud, speed_t* code) {
    for (const BaudRate& r : kBaudRates) {
        if (r.baud == baud) {
            *code = r.code;
            return true;
        }
    }
    return false;
}

using Clock = std::chrono::steady_clock;

// A wait on the line lasts at most this long before the stop request is looked at again.
constexpr int kCancelSliceMs = 100;

bool cancelled(const std::atomic<uint8_t>* cancel) { return cancel != nullptr && cancel->load() != 0; }

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Unix 98 pty devices (the far ends of socat's and terminal emulators' ptys).
bool is_pty(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned int device_major = major(st.st_rdev);
    return device_major >= 136 && device_major <= 143;
}

int configure(int fd, const PlatformSerialConfig& config) {
    termios current, t;
    if (tcgetattr(fd, &current) != 0) return errno;  // not a terminal device
    if (!platform_serial_make_termios(current, config, &t)) return EINVAL;
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        // A pty has no character framing: the kernel keeps 8 data bits without parity and
        // the C library reports that as EINVAL, though the speed and everything else took.
        // Such a line carries bytes unchanged, so it is used; a real line that refuses
        // its framing is refused.
        if (errno != EINVAL || !is_pty(fd)) return errno;
    }
    if (config.rts_off) {
        // A pty has no modem lines; the request is simply not needed there.
        int rts = TIOCM_RTS;
        (void)ioctl(fd, TIOCMBIC, &rts);
    }
    return 0;
}

}  // namespace

bool platform_serial_make_termios(const termios& current, const PlatformSerialConfig& config, termios* out) {
    speed_t speed;
    if (!baud_code(config.baud, &speed)) return false;
    termios t = current;
    // Raw bytes both ways: no echo, no line editing, no translation, no signals.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                        IXANY | INPCK | IGNPAR);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    t.c_cflag |= CREAD | CLOCAL;
    switch (config.data_bits) {
        case 5: t.c_cflag |= CS5; break;
        case 6: t.c_cflag |= CS6; break;
        case 7: t.c_cflag |= CS7; break;
        default: t.c_cflag |= CS8; break;
    }
    // A UART sends 1.5 stop bits for the two-stop-bit setting when words are 5 bits.
    if (config.stop_tenths > 10) t.c_cflag |= CSTOPB;
    switch (config.parity) {
        case PlatformParity::none: break;
        case PlatformParity::even: t.c_cflag |= PARENB; break;
        case PlatformParity::odd: t.c_cflag |= PARENB | PARODD; break;
        case PlatformParity::space: t.c_cflag |= PARENB | CMSPAR; break;
        case PlatformParity::mark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    }
    if (config.parity != PlatformParity::none) t.c_iflag |= INPCK;
    if (config.rts_off) t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) return false;
    *out = t;
    return true;
}

std::string platform_serial_device_path(uint32_t port) {
    const std::string variable = "BASIC_COM" + std::to_string(port);
    if (const char* path = std::getenv(variable.c_str()); path != nullptr && *path != '\0') return path;
    return "/dev/ttyS" + std::to_string(port - 1);
}

int platform_serial_open(const std::string& device_path, bool readable, bool writable,
                         const PlatformSerialConfig& config) {
    const int access = readable && writable ? O_RDWR : (writable ? O_WRONLY : O_RDONLY);
    const int fd = open(device_path.c_str(), access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -errno;
    // No sharing: other openers of the line (this program included) are kept out.
    int failure = 0;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) failure = errno == EWOULDBLOCK ? EBUSY : errno;
    if (failure == 0) failure = configure(fd, config);
    if (failure == 0 && ioctl(fd, TIOCEXCL) != 0) failure = errno;
    if (failure != 0) {
        close(fd);
        return -failure;
    }
    return fd;
}

void platform_serial_close(int fd) {
    if (fd < 0) return;
    ioctl(fd, TIOCNXCL);  // the next program may open the line again
    close(fd);
}

int64_t platform_serial_read(int fd, void* buffer, int64_t count, uint32_t timeout_ms,
                             const std::atomic<uint8_t>* cancel) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    auto* out = static_cast<unsigned char*>(buffer);
    int64_t got = 0;
    while (got < count) {
        const ssize_t n = read(fd, out + got, static_cast<size_t>(count - got));
        if (n > 0) {
            got += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return got > 0 ? got : -errno;
        // Nothing waiting (or the other end is gone for now): wait for more until the
        // deadline, in slices that look at the stop request.
        const int left_ms = remaining_ms(deadline);
        if (timeout_ms == 0 || left_ms == 0 || cancelled(cancel)) break;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, std::min(left_ms, kCancelSliceMs));
        if (ready < 0 && errno != EINTR) return got > 0 ? got : -errno;
        // A hung-up pty reports POLLHUP at once; sleep a little so waiting does not spin.
        if (ready > 0 && (p.revents & POLLIN) == 0) platform_sleep_ms(std::min(remaining_ms(deadline), 10));
    }
    return got;
}

int64_t platform_serial_write(int fd, const void* data, int64_t count, uint32_t timeout_ms,
                              const std::atomic<uint8_t>* cancel) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    const auto* in = static_cast<const unsigned char*>(data);
    int64_t put = 0;
    while (put < count) {
        const ssize_t n = write(fd, in + put, static_cast<size_t>(count - put));
        if (n > 0) {
            put += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return put > 0 ? put : -errno;
        if (cancelled(cancel)) break;
        int wait_ms = kCancelSliceMs;  // without a limit, look at the cancel flag now and then
        if (timeout_ms != 0) {
            const int left_ms = remaining_ms(deadline);
            if (left_ms == 0) break;
            wait_ms = std::min(left_ms, kCancelSliceMs);
        }
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, wait_ms) < 0 && errno != EINTR) return put > 0 ? put : -errno;
    }
    return put;
}

int64_t platform_serial_waiting(int fd) {
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) != 0) return -1;
    return waiting;
}
