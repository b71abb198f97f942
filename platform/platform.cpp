// Key state, the executable's path, sleeping and window maximising on Linux.
#include "platform/platform.h"

#include <SDL/SDL.h>
#include <SDL/SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace {

// The key-state queries keep one connection of their own for the life of the process.
// An X server may drop a connection while it is being set up, so opening is tried a few
// times; a final failure is remembered so a machine without a desktop does not retry.
struct KeyStateConnection {
    std::mutex mutex;
    Display* display = nullptr;
    bool tried = false;
    bool has_xkb = false;
    int xkb_event_base = 0;
    // Lock states followed through indicator events (XKB only).
    bool following_indicators = false;
    int32_t indicator_index[3] = {-1, -1, -1};  // scroll, caps, num
    unsigned int indicator_state = 0;
};

KeyStateConnection& key_state_connection() {
    static KeyStateConnection connection;
    return connection;
}

Display* key_state_display(KeyStateConnection& c) {
    if (!c.tried) {
        c.tried = true;
        for (int attempt = 0; attempt < 5 && c.display == nullptr && getenv("DISPLAY") != nullptr; ++attempt) {
            if (attempt > 0) platform_sleep_ms(20);
            c.display = XOpenDisplay(nullptr);
        }
        if (c.display != nullptr) {
            int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
            c.has_xkb = XkbQueryExtension(c.display, &opcode, &event, &error, &major, &minor) != 0;
            c.xkb_event_base = event;
        }
    }
    return c.display;
}

bool keysym_held(Display* display, const char (&keymap)[32], KeySym sym) {
    const KeyCode code = XKeysymToKeycode(display, sym);
    if (code == 0) return false;
    return (keymap[code / 8] >> (code % 8)) & 1;
}

// Lock state through the named keyboard indicator, falling back on the locked modifiers.
bool lock_on(Display* display, bool has_xkb, const char* indicator_name, unsigned int modifier_mask) {
    if (has_xkb) {
        const Atom name = XInternAtom(display, indicator_name, False);
        Bool on = False;
        if (name != None && XkbGetNamedIndicator(display, name, nullptr, &on, nullptr, nullptr) != 0) {
            return on != False;
        }
        XkbStateRec state{};
        if (modifier_mask != 0 && XkbGetState(display, XkbUseCoreKbd, &state) == Success) {
            return (state.locked_mods & modifier_mask) != 0;
        }
        return false;
    }
    if (modifier_mask == 0) return false;
    Window root = 0, child = 0;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &x, &y, &mask);
    return (mask & modifier_mask) != 0;
}

}  // namespace

PlatformKeyState platform_key_state(PlatformKey key) {
    KeyStateConnection& c = key_state_connection();
    std::lock_guard<std::mutex> lock(c.mutex);
    Display* display = key_state_display(c);
    PlatformKeyState result{false, false, false};
    if (display == nullptr) return result;
    result.known = true;

    char keymap[32] = {};
    XQueryKeymap(display, keymap);
    switch (key) {
    case PlatformKey::scroll_lock:
        result.held = keysym_held(display, keymap, XK_Scroll_Lock);
        result.toggled = lock_on(display, c.has_xkb, "Scroll Lock", 0);
        break;
    case PlatformKey::caps_lock:
        result.held = keysym_held(display, keymap, XK_Caps_Lock);
        result.toggled = lock_on(display, c.has_xkb, "Caps Lock", LockMask);
        break;
    case PlatformKey::num_lock:
        result.held = keysym_held(display, keymap, XK_Num_Lock);
        result.toggled = lock_on(display, c.has_xkb, "Num Lock", Mod2Mask);
        break;
    case PlatformKey::left_shift: result.held = keysym_held(display, keymap, XK_Shift_L); break;
    case PlatformKey::right_shift: result.held = keysym_held(display, keymap, XK_Shift_R); break;
    case PlatformKey::left_ctrl: result.held = keysym_held(display, keymap, XK_Control_L); break;
    case PlatformKey::right_ctrl: result.held = keysym_held(display, keymap, XK_Control_R); break;
    case PlatformKey::left_alt: result.held = keysym_held(display, keymap, XK_Alt_L); break;
    case PlatformKey::right_alt:
        // Many layouts put AltGr on the right Alt key.
        result.held = keysym_held(display, keymap, XK_Alt_R) || keysym_held(display, keymap, XK_ISO_Level3_Shift);
        break;
    }
    return result;
}

namespace {

constexpr const char* kLockIndicatorNames[3] = {"Scroll Lock", "Caps Lock", "Num Lock"};

// Asks once for the indicators' positions and state and for every later change of them.
void lock_indicators_follow(KeyStateConnection& c) {
    Display* display = c.display;
    for (int i = 0; i < 3; ++i) {
        const Atom name = XInternAtom(display, kLockIndicatorNames[i], False);
        int index = -1;
        if (name == None || XkbGetNamedIndicator(display, name, &index, nullptr, nullptr, nullptr) == 0) index = -1;
        c.indicator_index[i] = index;
    }
    XkbSelectEventDetails(display, XkbUseCoreKbd, XkbIndicatorStateNotify, XkbAllIndicatorsMask, XkbAllIndicatorsMask);
    XkbGetIndicatorState(display, XkbUseCoreKbd, &c.indicator_state);
    c.following_indicators = true;
}

// Takes in the indicator changes that arrived since the last call, without waiting.
void lock_indicators_update(KeyStateConnection& c) {
    while (XPending(c.display) > 0) {
        XEvent event;
        XNextEvent(c.display, &event);
        if (event.type != c.xkb_event_base) continue;
        const XkbEvent& xkb = reinterpret_cast<const XkbEvent&>(event);
        if (xkb.any.xkb_type == XkbIndicatorStateNotify) c.indicator_state = xkb.indicators.state;
    }
}

bool lock_indicator_on(const KeyStateConnection& c, int lock) {
    const int32_t index = c.indicator_index[lock];
    return index >= 0 && index < 32 && ((c.indicator_state >> index) & 1) != 0;
}

}  // namespace

PlatformLockStates platform_lock_states() {
    bool on[3] = {false, false, false};
    bool followed[3] = {false, false, false};
    {
        KeyStateConnection& c = key_state_connection();
        std::lock_guard<std::mutex> lock(c.mutex);
        Display* display = key_state_display(c);
        if (display == nullptr) return PlatformLockStates{false, false, false, false};
        if (c.has_xkb) {
            if (!c.following_indicators) {
                lock_indicators_follow(c);
            } else {
                lock_indicators_update(c);
            }
            for (int i = 0; i < 3; ++i) {
                followed[i] = c.indicator_index[i] >= 0;
                on[i] = lock_indicator_on(c, i);
            }
        }
    }
    // A lock without an indicator to follow is asked for as a single key would be.
    constexpr PlatformKey keys[3] = {PlatformKey::scroll_lock, PlatformKey::caps_lock, PlatformKey::num_lock};
    for (int i = 0; i < 3; ++i) {
        if (!followed[i]) on[i] = platform_key_state(keys[i]).toggled;
    }
    return PlatformLockStates{true, on[0], on[1], on[2]};
}

bool platform_wait_window_input(_XDisplay* window_display, uint32_t timeout_ms) {
    pollfd fds[3];
    nfds_t count = 0;
    {
        int input_method_fd = -1;
        if (platform_window_input_watch(input_method_fd)) return true;
        if (input_method_fd >= 0) fds[count++] = pollfd{input_method_fd, POLLIN, 0};
    }
    if (window_display != nullptr) {
        // Events already read into Xlib's queue (by a reply the window's last present
        // waited for) would never make the connection readable.
        if (XEventsQueued(window_display, QueuedAlready) > 0) return true;
        fds[count++] = pollfd{ConnectionNumber(window_display), POLLIN, 0};
    }
    {
        KeyStateConnection& c = key_state_connection();
        std::lock_guard<std::mutex> lock(c.mutex);
        if (c.display != nullptr && c.following_indicators) {
            if (XEventsQueued(c.display, QueuedAlready) > 0) return true;
            fds[count++] = pollfd{ConnectionNumber(c.display), POLLIN, 0};
        }
    }
    const int ready = poll(fds, count, static_cast<int>(timeout_ms));
    return ready != 0;  // input, or a signal cut the sleep short
}

std::string platform_module_path() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return std::string();
    return std::string(path, static_cast<size_t>(length));
}

void platform_sleep_ms(uint32_t duration_ms) {
    // A zero wait is a yield; it sleeps a millisecond so that a loop polling with it (an
    // INKEY$ loop, say) never keeps a core busy.
    if (duration_ms == 0) duration_ms = 1;
    timespec remaining{static_cast<time_t>(duration_ms / 1000), static_cast<long>(duration_ms % 1000) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

void platform_maximize_program_window() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    if (display == nullptr) return;
    const Window window = info.info.x11.wmwindow != 0 ? info.info.x11.wmwindow : info.info.x11.window;
    if (info.info.x11.lock_func != nullptr) info.info.x11.lock_func();

    // Ask the window manager the usual way: a _NET_WM_STATE message to the root window.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;  // add
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    event.xclient.data.l[2] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    event.xclient.data.l[3] = 1;  // normal application
    const long root_mask = SubstructureRedirectMask | SubstructureNotifyMask;
    XMapRaised(display, window);
    XSendEvent(display, DefaultRootWindow(display), False, root_mask, &event);

    // And make it the active window again, as the box had the focus.
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.data.l[0] = 1;  // from an application
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = 0;
    event.xclient.data.l[3] = 0;
    XSendEvent(display, DefaultRootWindow(display), False, root_mask, &event);
    XFlush(display);

    if (info.info.x11.unlock_func != nullptr) info.info.x11.unlock_func();
}
