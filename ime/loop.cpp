// The input-method module in the running process: start-up, the window's back-end, and
// the display loop's steps (composition font, one event per event pass).
#include <SDL.h>
#include <SDL_ttf.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

#include "display/fonts.h"
#include "frame/frame.h"
#include "ime/ime.h"
#include "ime/private/ime_internal.h"
#include "platform/platform.h"
#include "strings/strings.h"

ImeFontState ime_font_state{nullptr, 0, false};

namespace {

// The composition font is looked for at this size, as the window shows it (32 rows).
constexpr double kCompositionFontSize = 29.0;

bool window_keyboard_attached = false;

// The thread start-up ran on; the composition belongs to it.
std::atomic<bool> main_thread_known{false};
std::thread::id main_thread;

void dispatch(const PlatformWindowMessage& message) { ime_window_procedure(message); }

std::string path_of(const BasicString* s) {
    if (s == nullptr || s->text == nullptr || s->length <= 0) return {};
    return std::string(reinterpret_cast<const char*>(s->text), static_cast<size_t>(s->length));
}

// The first font of the fallback list that opens; the working directory of the moment
// counts for the relative first entry.
void find_font() {
    ImeFontState& f = ime_font_state;
    if (CompositionState.load() == 0 || f.font != nullptr || f.gave_up) return;
    for (int i = 0; i < kFontFallbackCount; ++i) {
        const std::string path = path_of(FontFallbackList[i]);
        if (path.empty()) continue;
        const int32_t number = font_open(path.c_str(), kCompositionFontSize, 0);
        if (number >= kFontFirstLoaded && font_table.ttf_handle[number] != nullptr) {
            f.font = font_table.ttf_handle[number];
            f.font_number = number;
            return;
        }
    }
    f.gave_up = true;
}

// A result text arrives as typed characters, one press and release each.
void type_result(const uint16_t* text) {
    if (text == nullptr) return;
    int32_t units = 0;
    while (text[units] != 0) ++units;
    std::vector<uint32_t> code_points(static_cast<size_t>(units) + 1);
    const int32_t bytes = text_convert_width(16, text, units * 2, 32, code_points.data());
    for (int32_t i = 0; i < bytes / 4; ++i) {
        key_press_char(code_points[static_cast<size_t>(i)]);
        key_release_char(code_points[static_cast<size_t>(i)]);
    }
}

}  // namespace

int ime_install() {
    // The window itself exists only after the first frame; the back-end attaches to it
    // from the display loop (ime_pump_window).
    input_method_state.enabled = 1;
    return 0;
}

bool ime_on_main_thread() { return !main_thread_known.load() || std::this_thread::get_id() == main_thread; }

void ime_startup() {
    main_thread = std::this_thread::get_id();
    main_thread_known.store(true);
    platform_window_input_open();
    if (InputMethod_Init() != 0) std::exit(602);
    ime_install();
}

void ime_before_video_init() { platform_window_input_before_video_init(); }

void ime_after_video_init() { platform_window_input_after_video_init(); }

bool ime_owns_keyboard() { return window_keyboard_attached; }

void ime_pump_window() {
    window_keyboard_attached = platform_window_input_attach();
    if (!window_keyboard_attached) return;
    platform_window_input_pump(dispatch, key_repeat_on.load() != 0);
}

void ime_loop_step() {
    find_font();
    if (InputMethod_GetEventNumber() <= 0) return;
    if (composition_surface != nullptr) SDL_FillRect(composition_surface, nullptr, 0xFFFFFFFF);
    switch (static_cast<uint32_t>(InputMethod_GetCurrentMessage())) {
        case INPUT_METHOD_MESSAGE_CHANGE:
            if (ime_font_state.font != nullptr && composition_surface != nullptr) {
                ime_draw_composition(composition_surface, static_cast<TTF_Font*>(ime_font_state.font), 0);
            }
            break;
        case INPUT_METHOD_MESSAGE_RESULT:
            type_result(InputMethod_GetCurrentEditingString());
            break;
        default:
            break;
    }
    InputMethod_MoveNextEvent();
    SDL_Event expose{};
    expose.type = SDL_VIDEOEXPOSE;
    SDL_PushEvent(&expose);
}

namespace {

// The window back-end's callbacks.
int window_available() { return platform_window_input_has_context() ? 1 : 0; }
int window_init() { return ime_install(); }
void window_quit() { ime_install(); }

int window_reset() {
    platform_window_input_cancel_composition();
    InputMethod_PostEvent(INPUT_METHOD_MESSAGE_CHANGE, reinterpret_cast<const uint16_t*>(u""), 0, 0, 0);
    return 0;
}

int window_validate() {
    InputMethodState& s = input_method_state;
    s.enabled = 1;
    platform_window_input_set_open(s.saved_open_status != 0);
    window_reset();
    if (s.saved_open_status != 0) InputMethod_PostEvent(INPUT_METHOD_MESSAGE_ON, nullptr, 0, 0, 0);
    return 0;
}

int window_invalidate() {
    InputMethodState& s = input_method_state;
    s.saved_open_status = platform_window_input_is_open() ? 1 : 0;
    platform_window_input_set_open(false);
    s.enabled = 0;
    window_reset();
    if (s.saved_open_status != 0) InputMethod_PostEvent(INPUT_METHOD_MESSAGE_OFF, nullptr, 0, 0, 0);
    return 0;
}

// "\"name\" on XIM", in a buffer of 256 UTF-16 units.
const uint16_t* window_name() {
    static uint16_t buffer[256];
    const std::string text = "\"" + platform_window_input_method_name() + "\" on XIM";
    size_t i = 0;
    for (; i < text.size() && i < 255; ++i) buffer[i] = static_cast<unsigned char>(text[i]);
    buffer[i] = 0;
    return buffer;
}

}  // namespace

const InputMethodBootstrap& ime_window_bootstrap() {
    static const InputMethodBootstrap record = [] {
        InputMethodBootstrap b{};
        b.available = window_available;
        b.init = window_init;
        b.quit = window_quit;
        b.reset = window_reset;
        b.validate = window_validate;
        b.invalidate = window_invalidate;
        b.name = window_name;
        return b;
    }();
    return record;
}
