// The window's keyboard on X: an own connection that reads the SDL window's key events
// through the X input method (XIM) and turns them, with the input method's on-the-spot
// composition callbacks, into window messages.
//
// SDL's own key events cannot be used for this: SDL builds its key table when it starts,
// and a key whose symbol has no entry there (ä, ö, ü, ß on a German layout, or a key a
// test tool binds on the fly) sends no key-down at all; the compatibility layer then
// drops the text that came without a key-down. Reading the events here sees every key
// the layout has, with the character it types.
#include "platform/platform.h"

#include <SDL/SDL.h>
#include <SDL/SDL_syswm.h>
#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Longest composition kept, in code points; an input method sending more is cut here.
constexpr size_t kMaxPreeditChars = 65536;

// SDL 1.2 modifier bits.
constexpr uint32_t kModLeftShift = 0x0001;
constexpr uint32_t kModLeftCtrl = 0x0040;
constexpr uint32_t kModLeftAlt = 0x0100;
constexpr uint32_t kModNum = 0x1000;
constexpr uint32_t kModCaps = 0x2000;
constexpr uint32_t kModMode = 0x4000;

// One process-wide state for the X connection, the input method and its context, the composition
// and the key tracking. The Xlib callbacks get no client data from this code, so they reach this
// same object through input().
struct WindowInput {
    Display* display = nullptr;
    // Set on the first open attempt, so a failed connection is not tried again on later calls.
    bool display_tried = false;
    Window window = 0;
    XIM im = nullptr;
    XIC ic = nullptr;
    XIMStyle style = 0;
    // Keeps the instantiate callback from being registered twice; cleared once a server has been
    // opened through it.
    bool instantiate_registered = false;
    // Events the input context asks to see, added to the window's event mask so XFilterEvent can
    // hand them to the input method.
    long filter_mask = 0;

    // Composition as the input method last drew it.
    bool composing = false;
    bool started_since_commit = false;  // a composition began and no result came yet
    // Set when a result text arrived while a composition was still shown; reported as
    // result_pending in the end_composition message.
    bool result_in_composition = false;
    std::u32string preedit;
    // One entry per code point of preedit, kept the same length by preedit_draw.
    std::vector<XIMFeedback> feedback;
    // Caret position in code points, always clamped to 0..preedit.size().
    int32_t caret = 0;

    // Keys: physically down (any event), and down as the program saw it (repeats).
    std::array<bool, 256> down{};
    std::array<bool, 256> delivered{};
    // Key code of the last fresh press; finish_composition uses it to tell whether the key that
    // ended a composition is still held.
    unsigned int last_pressed = 0;

    std::vector<PlatformWindowMessage> messages;  // filled by callbacks, then handed on
    std::string saved_xmodifiers;
    bool had_xmodifiers = false;
};

// A function-local static, built on first use, so callbacks and the exported functions share one
// state without a global constructor order.
WindowInput& input() {
    static WindowInput state;
    return state;
}

// ---------------------------------------------------------------------------------------
// Text helpers
// ---------------------------------------------------------------------------------------

// UTF-8 to code points; a malformed sequence gives U+FFFD for its first byte.
std::u32string utf8_decode(const char* bytes, size_t length) {
    std::u32string out;
    size_t i = 0;
    while (i < length) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = extra >= 0;
        for (int k = 1; ok && k <= extra; ++k) {
            // Stops before reading past the end, so a lead byte at the end of the buffer yields
            // U+FFFD.
            if (i + k >= length) {
                ok = false;
                break;
            }
            const unsigned char n = static_cast<unsigned char>(bytes[i + k]);
            if ((n & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (n & 0x3F);
        }
        if (!ok || c > 0x10FFFF) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(c);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

// Code points from 0x10000 up become a surrogate pair. Example: U+1F600 minus 0x10000 is 0xF600;
// 0xF600 >> 10 = 0x3D gives 0xD83D, and 0xF600 & 0x3FF = 0x200 gives 0xDE00.
void utf16_append(std::u16string& out, char32_t c) {
    if (c >= 0x10000) {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(c));
    }
}

// Encodes only the first count code points. Callers take .size() of the result to turn a
// code-point offset into a UTF-16 offset.
std::u16string utf16_of(const std::u32string& text, size_t count) {
    std::u16string out;
    for (size_t i = 0; i < count && i < text.size(); ++i) utf16_append(out, text[i]);
    return out;
}

// Text of an input-method callback, in the locale's multibyte form (UTF-8) or wide.
std::u32string xim_text(const XIMText* text) {
    if (text == nullptr) return {};
    if (text->encoding_is_wchar) {
        std::u32string out;
        if (text->string.wide_char == nullptr) return std::u32string(text->length, U' ');
        for (unsigned short i = 0; i < text->length; ++i) out.push_back(static_cast<char32_t>(text->string.wide_char[i]));
        return out;
    }
    if (text->string.multi_byte == nullptr) return std::u32string(text->length, U' ');  // feedback only
    return utf8_decode(text->string.multi_byte, std::strlen(text->string.multi_byte));
}

// What a key event types: the input context's UTF-8 lookup, or Latin-1 without one.
std::u32string lookup_text(WindowInput& s, XKeyEvent* key, KeySym* keysym) {
    char buffer[64];
    *keysym = NoSymbol;
    if (s.ic != nullptr) {
        Status status = 0;
        int n = Xutf8LookupString(s.ic, key, buffer, sizeof buffer - 1, keysym, &status);
        if (status == XBufferOverflow) {
            std::vector<char> big(static_cast<size_t>(n) + 1);
            n = Xutf8LookupString(s.ic, key, big.data(), n, keysym, &status);
            if (status != XLookupChars && status != XLookupBoth) return {};
            return utf8_decode(big.data(), static_cast<size_t>(std::max(n, 0)));
        }
        if (status != XLookupChars && status != XLookupBoth) return {};
        return utf8_decode(buffer, static_cast<size_t>(std::max(n, 0)));
    }
    const int n = XLookupString(key, buffer, sizeof buffer - 1, keysym, nullptr);
    std::u32string out;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(buffer[i]));
    return out;
}

// X state bits do not tell left from right, so each modifier is reported as its left-side SDL bit.
// The mapping is by fixed mask (Mod1 to Alt, Mod2 to Num, Mod5 to Mode), not by the server's
// modifier table.
uint32_t sdl_modifiers(unsigned int state) {
    uint32_t m = 0;
    if (state & ShiftMask) m |= kModLeftShift;
    if (state & ControlMask) m |= kModLeftCtrl;
    if (state & Mod1Mask) m |= kModLeftAlt;
    if (state & LockMask) m |= kModCaps;
    if (state & Mod2Mask) m |= kModNum;
    if (state & Mod5Mask) m |= kModMode;
    return m;
}

// A plain substring test on the locale name: "de_DE.UTF-8" matches, "de_DE" does not.
bool names_utf8(const char* locale) {
    if (locale == nullptr) return false;
    const std::string name = locale;
    for (const char* form : {"UTF-8", "utf8", "UTF8", "utf-8"}) {
        if (name.find(form) != std::string::npos) return true;
    }
    return false;
}

// The input method keeps the character type it was opened under, and exchanges text in
// it: UTF-8 (the environment's locale when that is UTF-8). The process itself stays in
// its own locale, so this is switched only around opening, on the main thread.
class Utf8CharacterType {
  public:
    // The name setlocale returns may be overwritten by the next setlocale call, so it is copied
    // into previous_ before LC_CTYPE is switched to the environment's locale, or to C.UTF-8 when
    // that locale is not UTF-8.
    Utf8CharacterType() {
        const char* current = std::setlocale(LC_CTYPE, nullptr);
        previous_ = current != nullptr ? current : "C";
        if (!names_utf8(std::setlocale(LC_CTYPE, ""))) std::setlocale(LC_CTYPE, "C.UTF-8");
    }
    ~Utf8CharacterType() { std::setlocale(LC_CTYPE, previous_.c_str()); }
    Utf8CharacterType(const Utf8CharacterType&) = delete;
    Utf8CharacterType& operator=(const Utf8CharacterType&) = delete;

  private:
    std::string previous_;
};

// ---------------------------------------------------------------------------------------
// Composition callbacks (Xlib passes the input context where the callback type names the
// input method; both are handles the callbacks do not use)
// ---------------------------------------------------------------------------------------

void post(WindowInput& s, PlatformWindowMessage m) { s.messages.push_back(std::move(m)); }

// Code-point offsets are turned into UTF-16 offsets. Example: preedit "日本語" with feedback [0,
// Reverse, Reverse] gives first 1 and last 3, so the clause starts at 1 with length 2; a character
// above U+FFFF before the clause would add one to each offset.
void post_composition(WindowInput& s) {
    PlatformWindowMessage m;
    m.kind = PlatformWindowMessageKind::composition;
    m.text = utf16_of(s.preedit, s.preedit.size());
    const size_t caret = static_cast<size_t>(std::clamp<int32_t>(s.caret, 0, static_cast<int32_t>(s.preedit.size())));
    m.cursor = static_cast<int32_t>(utf16_of(s.preedit, caret).size());
    // The selected clause: the first run of characters the input method shows inverted
    // (or highlighted).
    size_t first = 0;
    while (first < s.feedback.size() && (s.feedback[first] & (XIMReverse | XIMHighlight)) == 0) ++first;
    // The clause ends at the first character without inverse or highlight, or at the end of the
    // text.
    if (first < s.feedback.size() && first < s.preedit.size()) {
        size_t last = first;
        while (last < s.feedback.size() && last < s.preedit.size() &&
               (s.feedback[last] & (XIMReverse | XIMHighlight)) != 0) {
            ++last;
        }
        m.has_clause = true;
        m.clause_start = static_cast<int32_t>(utf16_of(s.preedit, first).size());
        m.clause_length = static_cast<int32_t>(utf16_of(s.preedit, last).size()) - m.clause_start;
    }
    post(s, std::move(m));
}

// started_since_commit makes the next committed text a result message rather than single
// characters.
void begin_composition(WindowInput& s) {
    s.composing = true;
    s.started_since_commit = true;
    s.result_in_composition = false;
    s.preedit.clear();
    s.feedback.clear();
    s.caret = 0;
    PlatformWindowMessage m;
    m.kind = PlatformWindowMessageKind::start_composition;
    post(s, std::move(m));
}

// A no-op unless composing, so a done callback followed by a destroy or detach posts a single
// end_composition.
void finish_composition(WindowInput& s) {
    if (!s.composing) return;
    s.composing = false;
    s.preedit.clear();
    s.feedback.clear();
    s.caret = 0;
    PlatformWindowMessage m;
    m.kind = PlatformWindowMessageKind::end_composition;
    m.result_pending = s.result_in_composition;
    m.ending_key_down = s.last_pressed != 0 && s.down[s.last_pressed & 0xFF];
    post(s, std::move(m));
}

// Ends in finish_composition through preedit_done; begin_composition can also be started by a draw
// that comes without a start.
int preedit_start(XIC, XPointer, XPointer) {
    begin_composition(input());
    return -1;  // no length limit asked of the input method
}

void preedit_done(XIM, XPointer, XPointer) { finish_composition(input()); }

// Replaces chg_length code points at chg_first with the new text. Example: preedit "abc",
// chg_first 1, chg_length 1, text "XY" gives "aXYc". Both values are clamped, so first <= size and
// first + count <= size. A null text only deletes.
void preedit_draw(XIM, XPointer, XPointer call_data) {
    WindowInput& s = input();
    const auto* d = reinterpret_cast<const XIMPreeditDrawCallbackStruct*>(call_data);
    if (d == nullptr) return;
    if (!s.composing) begin_composition(s);
    const size_t size = s.preedit.size();
    const size_t first = static_cast<size_t>(std::clamp(d->chg_first, 0, static_cast<int>(size)));
    const size_t count = static_cast<size_t>(std::clamp(d->chg_length, 0, static_cast<int>(size - first)));
    std::u32string inserted = xim_text(d->text);
    std::vector<XIMFeedback> inserted_feedback(inserted.size(), 0);
    if (d->text != nullptr && d->text->feedback != nullptr) {
        for (size_t i = 0; i < inserted.size() && i < d->text->length; ++i) inserted_feedback[i] = d->text->feedback[i];
    }
    s.preedit.replace(first, count, inserted);
    // Feedback is brought to the old preedit length before erasing, so the erase range always lies
    // inside it.
    s.feedback.resize(size, 0);
    s.feedback.erase(s.feedback.begin() + static_cast<std::ptrdiff_t>(first),
                     s.feedback.begin() + static_cast<std::ptrdiff_t>(first + count));
    s.feedback.insert(s.feedback.begin() + static_cast<std::ptrdiff_t>(first), inserted_feedback.begin(),
                      inserted_feedback.end());
    // Text past kMaxPreeditChars is cut, and feedback is resized after it so the two stay equal in
    // length.
    if (s.preedit.size() > kMaxPreeditChars) {
        s.preedit.resize(kMaxPreeditChars);
    }
    s.feedback.resize(s.preedit.size(), 0);
    s.caret = std::clamp(d->caret, 0, static_cast<int>(s.preedit.size()));
    post_composition(s);
}

// Moves the caret by the requested direction and clamps it to the text. Example: caret 0 with
// XIMBackwardChar gives -1, clamped to 0; XIMLineEnd on three characters gives 3. The clamped
// value is written back into the call data.
void preedit_caret(XIM, XPointer, XPointer call_data) {
    WindowInput& s = input();
    auto* c = reinterpret_cast<XIMPreeditCaretCallbackStruct*>(call_data);
    if (c == nullptr) return;
    const int size = static_cast<int>(s.preedit.size());
    int position = s.caret;
    switch (c->direction) {
        case XIMAbsolutePosition: position = c->position; break;
        case XIMForwardChar: position += 1; break;
        case XIMBackwardChar: position -= 1; break;
        case XIMLineStart: position = 0; break;
        case XIMLineEnd: position = size; break;
        default: break;
    }
    s.caret = std::clamp(position, 0, size);
    c->position = s.caret;
    if (s.composing) post_composition(s);
}

// Reports an input method switching itself on or off, whether or not a composition is running.
void preedit_state_notify(XIM, XPointer, XPointer call_data) {
    const auto* n = reinterpret_cast<const XIMPreeditStateNotifyCallbackStruct*>(call_data);
    if (n == nullptr) return;
    PlatformWindowMessage m;
    m.kind = PlatformWindowMessageKind::open_status;
    m.open = (n->state & XIMPreeditEnable) != 0;
    post(input(), std::move(m));
}

// Status callbacks are registered for XIMStatusCallbacks styles, but nothing is drawn for them.
void status_nothing(XIM, XPointer, XPointer) {}

// ---------------------------------------------------------------------------------------
// Input method and input context
// ---------------------------------------------------------------------------------------

void im_instantiated(Display*, XPointer, XPointer);

// The context was destroyed along with the method, so only the pointers are cleared. The
// instantiate callback is registered under the UTF-8 character type so a returning server is
// opened the same way as at start.
void im_destroyed(XIM, XPointer, XPointer) {
    WindowInput& s = input();
    s.im = nullptr;
    s.ic = nullptr;  // went with the input method
    finish_composition(s);
    // Wait for the server (or another one) to come back.
    if (s.display != nullptr && !s.instantiate_registered) {
        const Utf8CharacterType utf8;
        XSetLocaleModifiers("");
        s.instantiate_registered =
            XRegisterIMInstantiateCallback(s.display, nullptr, nullptr, nullptr, im_instantiated, nullptr) != 0;
    }
}

// XGetIMValues returns null on success. The first entry of wanted that the method supports wins; 0
// means none fits and no context is made.
XIMStyle choose_style(XIM im) {
    XIMStyles* styles = nullptr;
    if (XGetIMValues(im, XNQueryInputStyle, &styles, nullptr) != nullptr || styles == nullptr) return 0;
    // Compositions drawn by the program first; the input method's own windows last.
    constexpr XIMStyle wanted[] = {
        XIMPreeditCallbacks | XIMStatusNothing, XIMPreeditCallbacks | XIMStatusNone,
        XIMPreeditCallbacks | XIMStatusCallbacks, XIMPreeditNothing | XIMStatusNothing,
        XIMPreeditNothing | XIMStatusNone,      XIMPreeditNone | XIMStatusNone,
    };
    XIMStyle chosen = 0;
    for (XIMStyle w : wanted) {
        for (unsigned short i = 0; i < styles->count_styles && chosen == 0; ++i) {
            if (styles->supported_styles[i] == w) chosen = w;
        }
        if (chosen != 0) break;
    }
    XFree(styles);
    return chosen;
}

// Needs a method and a window and no existing context. The callback structures are static because
// the context keeps pointers to them for as long as it lives.
void create_context(WindowInput& s) {
    if (s.im == nullptr || s.window == 0 || s.ic != nullptr) return;
    s.style = choose_style(s.im);
    if (s.style == 0) return;
    // Xlib calls the start callback for its int result through the common callback type.
    static XIMCallback start{nullptr, reinterpret_cast<XIMProc>(reinterpret_cast<void (*)()>(preedit_start))};
    static XIMCallback done{nullptr, preedit_done};
    static XIMCallback draw{nullptr, preedit_draw};
    static XIMCallback caret{nullptr, preedit_caret};
    static XIMCallback state_notify{nullptr, preedit_state_notify};
    static XIMCallback status{nullptr, status_nothing};
    XVaNestedList preedit = nullptr;
    XVaNestedList status_list = nullptr;
    if (s.style & XIMPreeditCallbacks) {
        preedit = XVaCreateNestedList(0, XNPreeditStartCallback, &start, XNPreeditDoneCallback, &done,
                                      XNPreeditDrawCallback, &draw, XNPreeditCaretCallback, &caret,
                                      XNPreeditStateNotifyCallback, &state_notify, nullptr);
    }
    if (s.style & XIMStatusCallbacks) {
        status_list = XVaCreateNestedList(0, XNStatusStartCallback, &status, XNStatusDoneCallback, &status,
                                          XNStatusDrawCallback, &status, nullptr);
    }
    // Only the attribute lists that were built are passed, since the style decides which ones
    // exist.
    if (preedit != nullptr && status_list != nullptr) {
        s.ic = XCreateIC(s.im, XNInputStyle, s.style, XNClientWindow, s.window, XNFocusWindow, s.window,
                         XNPreeditAttributes, preedit, XNStatusAttributes, status_list, nullptr);
    } else if (preedit != nullptr) {
        s.ic = XCreateIC(s.im, XNInputStyle, s.style, XNClientWindow, s.window, XNFocusWindow, s.window,
                         XNPreeditAttributes, preedit, nullptr);
    } else {
        s.ic = XCreateIC(s.im, XNInputStyle, s.style, XNClientWindow, s.window, XNFocusWindow, s.window, nullptr);
    }
    if (preedit != nullptr) XFree(preedit);
    if (status_list != nullptr) XFree(status_list);
    // The window's event mask is widened by the events the context asks for, then the context gets
    // focus.
    if (s.ic == nullptr) return;
    s.filter_mask = 0;
    XGetICValues(s.ic, XNFilterEvents, &s.filter_mask, nullptr);
    XSelectInput(s.display, s.window, KeyPressMask | KeyReleaseMask | FocusChangeMask | s.filter_mask);
    XSetICFocus(s.ic);
}

// Tries the method XMODIFIERS names first; if none opens, registers for a server that starts later
// and falls back to the built-in method, so keys still yield text in the meantime.
void open_method(WindowInput& s) {
    if (s.im != nullptr) return;
    const Utf8CharacterType utf8;
    XSetLocaleModifiers("");  // the input method XMODIFIERS names, or the built-in one
    s.im = XOpenIM(s.display, nullptr, nullptr, nullptr);
    if (s.im == nullptr) {
        // No server yet: the server once it starts, the built-in method until then.
        if (!s.instantiate_registered) {
            s.instantiate_registered =
                XRegisterIMInstantiateCallback(s.display, nullptr, nullptr, nullptr, im_instantiated, nullptr) != 0;
        }
        XSetLocaleModifiers("@im=none");
        s.im = XOpenIM(s.display, nullptr, nullptr, nullptr);
    }
    if (s.im == nullptr) return;
    static XIMCallback destroy{nullptr, im_destroyed};
    XSetIMValues(s.im, XNDestroyCallback, &destroy, nullptr);
}

// If no server opens, the callback stays registered and the current method stays in use. The old
// context is destroyed before its method is closed, then a new context is made on the same window.
void im_instantiated(Display* display, XPointer, XPointer) {
    WindowInput& s = input();
    XIM im = nullptr;
    {
        const Utf8CharacterType utf8;
        XSetLocaleModifiers("");
        im = XOpenIM(display, nullptr, nullptr, nullptr);
    }
    if (im == nullptr) return;
    XUnregisterIMInstantiateCallback(display, nullptr, nullptr, nullptr, im_instantiated, nullptr);
    s.instantiate_registered = false;
    // The server replaces the built-in method.
    finish_composition(s);
    if (s.ic != nullptr) XDestroyIC(s.ic);
    if (s.im != nullptr) XCloseIM(s.im);
    s.ic = nullptr;
    s.im = im;
    static XIMCallback destroy{nullptr, im_destroyed};
    XSetIMValues(s.im, XNDestroyCallback, &destroy, nullptr);
    create_context(s);
}

// ---------------------------------------------------------------------------------------
// Key events
// ---------------------------------------------------------------------------------------

PlatformWindowMessage key_message(PlatformWindowMessageKind kind, XKeyEvent* key) {
    PlatformWindowMessage m;
    m.kind = kind;
    const KeySym base = XLookupKeysym(key, 0);
    m.symbol = platform_sdl_symbol_of_keysym(static_cast<uint32_t>(base));
    m.modifiers = sdl_modifiers(key->state);
    m.scancode = static_cast<uint8_t>(key->keycode);
    return m;
}

// The keysym the key types at its current level, without the input method.
KeySym typed_keysym(XKeyEvent* key) {
    char buffer[16];
    KeySym keysym = NoSymbol;
    XLookupString(key, buffer, sizeof buffer, &keysym, nullptr);
    return keysym;
}

// A committed text: the result of the composition, or characters typed without one.
void committed_text(WindowInput& s, const std::u32string& text) {
    if (text.empty()) return;
    if (s.started_since_commit) {
        s.started_since_commit = false;
        if (s.composing) s.result_in_composition = true;
        PlatformWindowMessage m;
        m.kind = PlatformWindowMessageKind::result;
        m.text = utf16_of(text, text.size());
        post(s, std::move(m));
        return;
    }
    for (char32_t c : text) {
        PlatformWindowMessage m;
        m.kind = PlatformWindowMessageKind::character;
        m.character = c;
        post(s, std::move(m));
    }
}

// A press that arrives while the key is already delivered is an auto-repeat and is dropped unless
// key_repeat is set. The keysym from the context lookup is preferred for the special and dead
// tests. A dead key carries no character, and text beyond the first code point follows as
// character messages.
void key_press(WindowInput& s, XEvent& event, bool key_repeat) {
    XKeyEvent* key = &event.xkey;
    if (key->keycode == 0) {  // text the input method committed
        KeySym keysym = NoSymbol;
        committed_text(s, lookup_text(s, key, &keysym));
        return;
    }
    const unsigned int code = key->keycode & 0xFF;
    const bool repeat = s.delivered[code];
    if (repeat && !key_repeat) return;
    s.delivered[code] = true;
    KeySym keysym = NoSymbol;
    const std::u32string text = lookup_text(s, key, &keysym);
    PlatformWindowMessage m = key_message(PlatformWindowMessageKind::key_down, key);
    const KeySym typed = keysym != NoSymbol ? keysym : typed_keysym(key);
    m.special = platform_special_key_of_keysym(static_cast<uint32_t>(typed));
    m.dead_character = platform_dead_character_of_keysym(static_cast<uint32_t>(typed));
    if (m.dead_character == 0 && !text.empty()) m.character = text[0];
    post(s, std::move(m));
    for (size_t i = 1; i < text.size() && m.dead_character == 0; ++i) {
        PlatformWindowMessage extra;
        extra.kind = PlatformWindowMessageKind::character;
        extra.character = text[i];
        post(s, std::move(extra));
    }
}

// Every release of a key that went down is handed on, also when its press went to the
// input method: the key translation needs it to leave the state after a composition.
void key_release(WindowInput& s, XEvent& event) {
    XKeyEvent* key = &event.xkey;
    const unsigned int code = key->keycode & 0xFF;
    if (key->keycode == 0 || !s.down[code]) return;
    s.down[code] = false;
    s.delivered[code] = false;
    PlatformWindowMessage m = key_message(PlatformWindowMessageKind::key_up, key);
    m.special = platform_special_key_of_keysym(static_cast<uint32_t>(typed_keysym(key)));
    post(s, std::move(m));
}

// A press is marked down before XFilterEvent, so keys the input method swallows still get their
// release. Releases are handled before filtering for the same reason. Repeats do not change
// last_pressed.
void handle_event(WindowInput& s, XEvent& event, bool key_repeat) {
    const bool is_key = event.type == KeyPress || event.type == KeyRelease;
    if (is_key && event.xkey.keycode != 0) {
        const unsigned int code = event.xkey.keycode & 0xFF;
        if (event.type == KeyPress && !s.delivered[code]) {
            s.down[code] = true;
            s.last_pressed = code;
        }
        // Dead keys are composed by the program, not by the input method: outside a
        // composition they never reach it.
        if (event.type == KeyPress && !s.composing &&
            platform_dead_character_of_keysym(static_cast<uint32_t>(typed_keysym(&event.xkey))) != 0) {
            key_press(s, event, key_repeat);
            return;
        }
    }
    // Runs before the filter, so a release the input method consumes is still posted.
    if (event.type == KeyRelease) key_release(s, event);
    if (XFilterEvent(&event, None)) return;
    switch (event.type) {
        case KeyPress:
            key_press(s, event, key_repeat);
            break;
        case MappingNotify:
            // The layout changed (or a tool bound a spare key code for a moment).
            XRefreshKeyboardMapping(&event.xmapping);
            break;
        case FocusIn:
            if (s.ic != nullptr) XSetICFocus(s.ic);
            break;
        case FocusOut:
            if (s.ic != nullptr) XUnsetICFocus(s.ic);
            break;
        default:
            break;
    }
}

// Returns 0 when SDL has no window yet or does not run on X11.
Window sdl_window() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
}

// Releases for the old window will not arrive, so every key is treated as up.
void detach_window(WindowInput& s) {
    finish_composition(s);
    if (s.ic != nullptr) XDestroyIC(s.ic);
    s.ic = nullptr;
    s.window = 0;
    s.down.fill(false);
    s.delivered.fill(false);
}

}  // namespace

// XMODIFIERS is set to @im=none for the duration of video start-up; the earlier value, or its
// absence, is kept for platform_window_input_after_video_init.
void platform_window_input_before_video_init() {
    WindowInput& s = input();
    const char* current = std::getenv("XMODIFIERS");
    s.had_xmodifiers = current != nullptr;
    s.saved_xmodifiers = current != nullptr ? current : "";
    setenv("XMODIFIERS", "@im=none", 1);
}

// Restores XMODIFIERS as it was, so open_method later reads the user's setting.
void platform_window_input_after_video_init() {
    WindowInput& s = input();
    if (s.had_xmodifiers) {
        setenv("XMODIFIERS", s.saved_xmodifiers.c_str(), 1);
    } else {
        unsetenv("XMODIFIERS");
    }
}

// Runs once. Up to five attempts, 20 ms apart after the first, and only while DISPLAY is set.
// Detectable auto-repeat sends no release between repeated presses, which the delivered flags rely
// on to spot repeats.
void platform_window_input_open() {
    WindowInput& s = input();
    if (s.display != nullptr || s.display_tried) return;
    s.display_tried = true;
    // An X server now and then drops a connection while it is being set up.
    for (int attempt = 0; attempt < 5 && s.display == nullptr && std::getenv("DISPLAY") != nullptr; ++attempt) {
        if (attempt > 0) platform_sleep_ms(20);
        s.display = XOpenDisplay(nullptr);
    }
    if (s.display == nullptr) return;
    Bool supported = False;
    XkbSetDetectableAutoRepeat(s.display, True, &supported);
    open_method(s);
}

// Returns false without an X11 window or a connection. The same window is left as it is; a new one
// drops the old context first. create_context adds the input method's filter events to the mask
// set here.
bool platform_window_input_attach() {
    WindowInput& s = input();
    const Window window = sdl_window();
    if (window == 0) return false;
    if (s.display == nullptr) return false;
    if (window == s.window) return true;
    detach_window(s);
    s.window = window;
    XSelectInput(s.display, s.window, KeyPressMask | KeyReleaseMask | FocusChangeMask);
    create_context(s);
    XFlush(s.display);
    return true;
}

// After each event the queue is swapped into a local batch before the handler runs, so messages
// posted meanwhile go to an empty vector and do not disturb the loop.
void platform_window_input_pump(void (*handle)(const PlatformWindowMessage&), bool key_repeat) {
    WindowInput& s = input();
    if (s.display == nullptr || s.window == 0) return;
    while (XPending(s.display) > 0) {
        XEvent event;
        XNextEvent(s.display, &event);
        handle_event(s, event, key_repeat);
        // Messages are handed on in the order the events made them.
        std::vector<PlatformWindowMessage> batch;
        batch.swap(s.messages);
        for (const PlatformWindowMessage& m : batch) handle(m);
    }
    XFlush(s.display);
}

bool platform_window_input_has_context() { return input().ic != nullptr; }

// Events Xlib has already read are not visible to a poll of the socket, so those are reported at
// once; otherwise the connection's descriptor is given out to wait on.
bool platform_window_input_watch(int& fd) {
    WindowInput& s = input();
    fd = -1;
    if (s.display == nullptr) return false;
    // The input method's answers (a committed text) arrive on this connection alone.
    if (XEventsQueued(s.display, QueuedAlready) > 0) return true;
    fd = ConnectionNumber(s.display);
    return false;
}

// An unknown state counts as closed.
bool platform_window_input_is_open() {
    WindowInput& s = input();
    if (s.ic == nullptr) return false;
    XIMPreeditState state = XIMPreeditUnKnown;
    XVaNestedList list = XVaCreateNestedList(0, XNPreeditState, &state, nullptr);
    XGetICValues(s.ic, XNPreeditAttributes, list, nullptr);
    XFree(list);
    return state == XIMPreeditEnable;
}

void platform_window_input_set_open(bool open) {
    WindowInput& s = input();
    if (s.ic == nullptr) return;
    XVaNestedList list =
        XVaCreateNestedList(0, XNPreeditState, open ? XIMPreeditEnable : XIMPreeditDisable, nullptr);
    XSetICValues(s.ic, XNPreeditAttributes, list, nullptr);
    XFree(list);
    XFlush(s.display);
}

// XmbResetIC returns any remaining composed text, which is freed unused. Clearing
// started_since_commit makes a commit that still arrives count as characters, not a result.
void platform_window_input_cancel_composition() {
    WindowInput& s = input();
    if (s.ic == nullptr) return;
    char* left = XmbResetIC(s.ic);  // the text being composed is dropped
    if (left != nullptr) XFree(left);
    s.started_since_commit = false;
    finish_composition(s);
}

// Reads the name after "@im=" up to the next '@'. Example: "@im=abc@x" gives at 0 and end 7, so
// substr(4, 3) is "abc". No "@im=" part gives "built-in".
std::string platform_window_input_method_name() {
    WindowInput& s = input();
    if (s.im == nullptr) return {};
    const char* modifiers = std::getenv("XMODIFIERS");
    const std::string text = modifiers != nullptr ? modifiers : "";
    const size_t at = text.find("@im=");
    if (at == std::string::npos) return "built-in";
    const size_t end = text.find('@', at + 1);
    return text.substr(at + 4, end == std::string::npos ? std::string::npos : end - at - 4);
}

// Printable ASCII passes through, with capitals lowered (XK_A, 0x41, gives 97). Keypad digits map
// to 256..265, F1..F15 to 282..296, and every dead key to 314. Latin-1 values pass through
// unchanged. Other keys use the table, and unknown ones give 0.
int32_t platform_sdl_symbol_of_keysym(uint32_t keysym) {
    if (keysym >= 0x20 && keysym <= 0x7E) {
        return keysym >= 'A' && keysym <= 'Z' ? static_cast<int32_t>(keysym + 32) : static_cast<int32_t>(keysym);
    }
    if (keysym >= 0xA0 && keysym <= 0xFF) return static_cast<int32_t>(keysym);  // SDL's "world" keys
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return 256 + static_cast<int32_t>(keysym - XK_KP_0);
    if (keysym >= XK_F1 && keysym <= XK_F15) return 282 + static_cast<int32_t>(keysym - XK_F1);
    if (keysym >= XK_dead_grave && keysym <= XK_dead_greek) return 314;  // SDL calls dead keys "compose"
    struct Pair { uint32_t keysym; int32_t symbol; };
    static constexpr Pair kTable[] = {
        {XK_BackSpace, 8},     {XK_Tab, 9},           {XK_ISO_Left_Tab, 9},  {XK_Clear, 12},
        {XK_Return, 13},       {XK_Pause, 19},        {XK_Escape, 27},       {XK_Delete, 127},
        {XK_KP_Insert, 256},   {XK_KP_End, 257},      {XK_KP_Down, 258},     {XK_KP_Next, 259},
        {XK_KP_Left, 260},     {XK_KP_Begin, 261},    {XK_KP_Right, 262},    {XK_KP_Home, 263},
        {XK_KP_Up, 264},       {XK_KP_Prior, 265},    {XK_KP_Delete, 266},   {XK_KP_Decimal, 266},
        {XK_KP_Separator, 266}, {XK_KP_Divide, 267},  {XK_KP_Multiply, 268}, {XK_KP_Subtract, 269},
        {XK_KP_Add, 270},      {XK_KP_Enter, 271},    {XK_KP_Equal, 272},    {XK_Up, 273},
        {XK_Down, 274},        {XK_Right, 275},       {XK_Left, 276},        {XK_Insert, 277},
        {XK_Home, 278},        {XK_End, 279},         {XK_Prior, 280},       {XK_Next, 281},
        {XK_Num_Lock, 300},    {XK_Caps_Lock, 301},   {XK_Scroll_Lock, 302}, {XK_Shift_R, 303},
        {XK_Shift_L, 304},     {XK_Control_R, 305},   {XK_Control_L, 306},   {XK_Alt_R, 307},
        {XK_Alt_L, 308},       {XK_Meta_R, 309},      {XK_Meta_L, 310},      {XK_Super_L, 311},
        {XK_Super_R, 312},     {XK_Mode_switch, 313}, {XK_ISO_Level3_Shift, 313}, {XK_Multi_key, 314},
        {XK_Help, 315},        {XK_Print, 316},       {XK_Sys_Req, 317},     {XK_Break, 318},
        {XK_Menu, 319},        {XK_EuroSign, 321},    {XK_Undo, 322},
    };
    for (const Pair& p : kTable) {
        if (p.keysym == keysym) return p.symbol;
    }
    return 0;
}

// Only the media and control keys the runtime treats on its own are named; every other keysym
// gives none.
PlatformSpecialKey platform_special_key_of_keysym(uint32_t keysym) {
    switch (keysym) {
        case XK_Cancel: return PlatformSpecialKey::cancel;
        case XK_Pause: return PlatformSpecialKey::pause;
        case XF86XK_AudioLowerVolume:
        case XF86XK_AudioMute:
        case XF86XK_AudioRaiseVolume: return PlatformSpecialKey::volume;
        case XF86XK_AudioNext: return PlatformSpecialKey::next_track;
        case XF86XK_AudioPrev: return PlatformSpecialKey::previous_track;
        case XF86XK_AudioStop: return PlatformSpecialKey::stop;
        case XF86XK_AudioPlay:
        case XF86XK_AudioPause: return PlatformSpecialKey::play_pause;
        default: return PlatformSpecialKey::none;
    }
}

// Each dead key gives the spacing form of its accent (dead_acute gives U+00B4); 0 means the keysym
// is not a dead key, which callers use as the test.
uint16_t platform_dead_character_of_keysym(uint32_t keysym) {
    switch (keysym) {
        case XK_dead_grave: return 0x0060;
        case XK_dead_acute: return 0x00B4;
        case XK_dead_circumflex: return 0x005E;
        case XK_dead_tilde: return 0x007E;
        case XK_dead_diaeresis: return 0x00A8;
        case XK_dead_abovering: return 0x02DA;
        case XK_dead_macron: return 0x00AF;
        case XK_dead_breve: return 0x02D8;
        case XK_dead_abovedot: return 0x02D9;
        case XK_dead_doubleacute: return 0x02DD;
        case XK_dead_caron: return 0x02C7;
        case XK_dead_cedilla: return 0x00B8;
        case XK_dead_ogonek: return 0x02DB;
        default: return 0;
    }
}
