// The exported InputMethod_* functions: module start and stop, back-end switching and
// the FIFO of input-method events. Exported by name from every program executable.
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "ime/ime.h"
#include "ime/private/ime_internal.h"

// C linkage and default visibility export each function by its plain name even when symbols are
// hidden by default; used keeps it although nothing in the program calls it.
#define IME_EXPORT extern "C" __attribute__((visibility("default"), used))

// Zero-initialised: not started, no back-end, empty queue.
InputMethodState input_method_state{};

namespace {

// The back-ends tried by InputMethod_Init: none built in; the window's back-end is
// installed by start-up itself.
const InputMethodBootstrap* const kBuiltInBootstraps[] = {nullptr};

// The text must be non-null and zero-terminated; the terminator is not counted.
int32_t text_units(const uint16_t* text) {
    int32_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// Copies the terminator too; null when allocation fails. The copy is released with free.
uint16_t* text_copy(const uint16_t* text) {
    const size_t units = static_cast<size_t>(text_units(text)) + 1;
    auto* copy = static_cast<uint16_t*>(std::malloc(units * sizeof(uint16_t)));
    if (copy != nullptr) std::memcpy(copy, text, units * sizeof(uint16_t));
    return copy;
}

// The newest node, so that appending does not walk the queue.
InputMethodEvent* queue_tail = nullptr;

// Head, count and tail are reset together; the append and pop code relies on all three agreeing.
void queue_free_all() {
    InputMethodEvent* node = input_method_state.queue_head;
    while (node != nullptr) {
        InputMethodEvent* next = node->next;
        std::free(node->text);
        std::free(node);
        node = next;
    }
    input_method_state.queue_head = nullptr;
    input_method_state.event_count = 0;
    queue_tail = nullptr;
}

// The node's next must already be null; nodes come from calloc in InputMethod_PostEvent.
void queue_append(InputMethodEvent* node) {
    if (input_method_state.queue_head == nullptr) {
        input_method_state.queue_head = node;
    } else {
        queue_tail->next = node;
    }
    queue_tail = node;
    ++input_method_state.event_count;
}

const InputMethodEvent* queue_front() { return input_method_state.queue_head; }

}  // namespace

// Coalesces composition updates. Returns false when a new event is needed (empty queue, a single
// event, or a newest event that is not a change) and when the copy fails, in which case the old
// text stays. The event count does not change.
bool ime_queue_replace_newest_change(const uint16_t* text, int32_t cursor, int32_t start, int32_t length) {
    // The oldest event may be on screen already; only a newer one is replaced.
    if (queue_tail == nullptr || queue_tail == input_method_state.queue_head ||
        queue_tail->message != INPUT_METHOD_MESSAGE_CHANGE) {
        return false;
    }
    uint16_t* copy = text_copy(text);
    if (copy == nullptr) return false;
    std::free(queue_tail->text);
    queue_tail->text = copy;
    queue_tail->cursor = cursor;
    queue_tail->composition_start = start;
    queue_tail->composition_length = length;
    return true;
}

// Takes the first back-end whose available returns nonzero; with the built-in list empty, current
// stays null and start-up still succeeds.
IME_EXPORT int InputMethod_Init() {
    InputMethodState& s = input_method_state;
    if (s.inited) return kImeAlreadyInited;
    if (s.bootstrap_list == nullptr) s.bootstrap_list = kBuiltInBootstraps;
    s.current = nullptr;
    for (const InputMethodBootstrap* const* b = s.bootstrap_list; *b != nullptr; ++b) {
        if ((*b)->available != nullptr && (*b)->available() != 0) {
            s.current = const_cast<InputMethodBootstrap*>(*b);
            break;
        }
    }
    // SDL's previous translation state is kept for InputMethod_Quit and for the failure path
    // below.
    s.previous_unicode_state = SDL_EnableUNICODE(1);
    if (s.current != nullptr && s.current->init != nullptr) {
        const int result = s.current->init();
        if (result != 0) {
            if (s.current->quit != nullptr) s.current->quit();
            s.current = nullptr;
            SDL_EnableUNICODE(s.previous_unicode_state);
            return result;
        }
    }
    // Events posted before start are dropped.
    queue_free_all();
    // current points into the static list, so InputMethod_Quit must not free it.
    s.owned = 0;
    s.enabled = 1;
    s.inited = 1;
    return kImeOk;
}

// Unlike InputMethod_Init, the back-end must report itself available. It is copied to the heap
// only after its init succeeds; owned then tells InputMethod_Quit to free the copy.
IME_EXPORT int InputMethod_InitFromOther(InputMethodBootstrap bootstrap) {
    InputMethodState& s = input_method_state;
    if (s.inited) {
        SDL_SetError("Input method is already inited");
        return kImeAlreadyInited;
    }
    if (bootstrap.available == nullptr || bootstrap.available() == 0) {
        SDL_SetError("Bootstrap is invalid");
        return kImeBootstrapInvalid;
    }
    s.previous_unicode_state = SDL_EnableUNICODE(1);
    if (bootstrap.init != nullptr) {
        const int result = bootstrap.init();
        if (result != 0) {
            SDL_EnableUNICODE(s.previous_unicode_state);
            return result;
        }
    }
    auto* copy = static_cast<InputMethodBootstrap*>(std::malloc(sizeof(InputMethodBootstrap)));
    if (copy == nullptr) {
        if (bootstrap.quit != nullptr) bootstrap.quit();
        SDL_SetError("Allocate memory failed");
        return kImeAllocationFailed;
    }
    std::memcpy(copy, &bootstrap, sizeof bootstrap);
    s.current = copy;
    queue_free_all();
    s.owned = 1;
    s.enabled = 1;
    s.inited = 1;
    return kImeOk;
}

// Can run without a prior start: the queue is still emptied, but SDL's translation state is
// restored only if a start saved it.
IME_EXPORT void InputMethod_Quit() {
    InputMethodState& s = input_method_state;
    if (s.current != nullptr && s.current->quit != nullptr) s.current->quit();
    if (s.owned) std::free(s.current);
    s.current = nullptr;
    queue_free_all();
    s.owned = 0;
    // A module that was never started leaves SDL's character translation as it is.
    if (s.inited) SDL_EnableUNICODE(s.previous_unicode_state);
    s.inited = 0;
}

// Queued events are dropped before the back-end is asked to reset; with no back-end the result is
// kImeOk.
IME_EXPORT int InputMethod_Reset() {
    queue_free_all();
    InputMethodState& s = input_method_state;
    if (s.current != nullptr && s.current->reset != nullptr) return s.current->reset();
    return kImeOk;
}

// Needs a back-end with a validate callback. enabled changes only when the callback returns 0; a
// call while enabled returns 8 without calling it.
IME_EXPORT int InputMethod_Validate() {
    InputMethodState& s = input_method_state;
    if (s.current == nullptr || s.current->validate == nullptr) {
        SDL_SetError("Input method is no init");
        return kImeNotInited;
    }
    if (s.enabled) return kImeAlreadyEnabled;
    const int result = s.current->validate();
    if (result == 0) s.enabled = 1;
    return result;
}

IME_EXPORT int InputMethod_Invalidate() {
    InputMethodState& s = input_method_state;
    if (s.current == nullptr || s.current->invalidate == nullptr) {
        SDL_SetError("Input method is no init");
        return kImeNotInited;
    }
    if (!s.enabled) return kImeAlreadyDisabled;
    const int result = s.current->invalidate();
    if (result == 0) s.enabled = 0;
    return result;
}

IME_EXPORT int InputMethod_GetEventNumber() { return input_method_state.event_count; }

// Pops the oldest event and returns how many remain, e.g. 3 queued gives 2. On an empty queue the
// count is returned unchanged. The tail is cleared with the last node so the next append sets the
// head.
IME_EXPORT int InputMethod_MoveNextEvent() {
    InputMethodState& s = input_method_state;
    if (s.event_count <= 0 || s.queue_head == nullptr) return s.event_count;
    InputMethodEvent* oldest = s.queue_head;
    s.queue_head = oldest->next;
    if (s.queue_head == nullptr) queue_tail = nullptr;
    std::free(oldest->text);
    std::free(oldest);
    return --s.event_count;
}

// Each GetCurrent function reads the oldest event. On an empty queue this one sets an SDL error
// and returns 5, which lies outside the message numbers 0..3.
IME_EXPORT int InputMethod_GetCurrentMessage() {
    const InputMethodEvent* e = queue_front();
    if (e == nullptr) {
        SDL_SetError("Message is not found");
        return kImeMessageNotFound;
    }
    return static_cast<int>(e->message);
}

// The text belongs to the node and is freed by InputMethod_MoveNextEvent, InputMethod_Reset or
// InputMethod_Quit.
IME_EXPORT const uint16_t* InputMethod_GetCurrentEditingString() {
    const InputMethodEvent* e = queue_front();
    return e != nullptr ? e->text : nullptr;
}

// Nodes are zeroed by calloc and InputMethod_PostEvent never sets character, so posted events give
// 0.
IME_EXPORT uint16_t InputMethod_GetCurrentChar() {
    const InputMethodEvent* e = queue_front();
    return e != nullptr ? e->character : 0;
}

IME_EXPORT int InputMethod_GetCurrentCursorPosition() {
    const InputMethodEvent* e = queue_front();
    return e != nullptr ? e->cursor : 0;
}

IME_EXPORT int InputMethod_GetCurrentCompositionPosition() {
    const InputMethodEvent* e = queue_front();
    return e != nullptr ? e->composition_start : 0;
}

IME_EXPORT int InputMethod_GetCurrentCompositionLength() {
    const InputMethodEvent* e = queue_front();
    return e != nullptr ? e->composition_length : 0;
}

// Null when there is no back-end or it has no name callback.
IME_EXPORT const uint16_t* InputMethod_GetInputMethodName() {
    const InputMethodState& s = input_method_state;
    if (s.current == nullptr || s.current->name == nullptr) return nullptr;
    return s.current->name();
}

IME_EXPORT int InputMethod_PostEvent(uint32_t message, const uint16_t* text, int32_t cursor,
                                     int32_t composition_start, int32_t composition_length) {
    // The queue is bounded so that a poster faster than the display loop cannot take
    // all memory; a full queue fails as an allocation would.
    InputMethodEvent* node = input_method_state.event_count >= kImeQueueHardLimit
                                 ? nullptr
                                 : static_cast<InputMethodEvent*>(std::calloc(1, sizeof(InputMethodEvent)));
    // At kImeQueueHardLimit events the post fails with kImeAllocationFailed, as an allocation
    // failure would.
    if (node == nullptr) {
        SDL_SetError("Allocate memory failed");
        return kImeAllocationFailed;
    }
    node->message = message;
    switch (message) {
        // ON and OFF carry no text: the zeroed node leaves text null and the positions 0.
        case INPUT_METHOD_MESSAGE_ON:
        case INPUT_METHOD_MESSAGE_OFF:
            break;
        case INPUT_METHOD_MESSAGE_CHANGE:
            if (text == nullptr) {
                std::free(node);
                SDL_SetError("post INPUT_METHOD_MESSAGE_CHANGE: Editing string is NULL");
                return kImeTextMissing;
            }
            node->text = text_copy(text);
            if (node->text == nullptr) {
                std::free(node);
                return kImeAllocationFailed;
            }
            node->cursor = cursor;
            node->composition_start = composition_start;
            node->composition_length = composition_length;
            break;
        case INPUT_METHOD_MESSAGE_RESULT:
            if (text == nullptr) {
                std::free(node);
                SDL_SetError("post INPUT_METHOD_MESSAGE_RESULT: Editing string is NULL");
                return kImeTextMissing;
            }
            node->text = text_copy(text);
            if (node->text == nullptr) {
                std::free(node);
                SDL_SetError("Allocate memory failed");
                return kImeAllocationFailed;
            }
            node->cursor = cursor;
            node->composition_start = composition_start;
            node->composition_length = composition_length;
            break;
        default:
            std::free(node);
            SDL_SetError("post message: unknown message");
            return kImeUnknownMessage;
    }
    // The node is appended only once it is complete, so every failing path above leaves the queue
    // unchanged.
    queue_append(node);
    return kImeOk;
}
