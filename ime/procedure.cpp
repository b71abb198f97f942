// The window's input-method messages: dead keys composed through DeadKeyTable, the
// special keys routed to fixed codes, and compositions turned into queued events.
#include <SDL.h>

#include <algorithm>

#include "ime/ime.h"
#include "ime/private/ime_internal.h"
#include "keyboard/keyboard.h"

// Each row holds a dead character, a base character and the composed character.
// ime_dead_key_compose scans from the first row and stops at the closing row whose dead field is
// 0, so new rows must go before that row, and the first row that matches a pair wins.
const DeadKeyEntry DeadKeyTable[kDeadKeyCount + 1] = {
    {0x0060, 0x0061, 0x00E0}, {0x0060, 0x0041, 0x00C0}, {0x0060, 0x0065, 0x00E8}, {0x0060, 0x0045, 0x00C8},
    {0x0060, 0x0069, 0x00EC}, {0x0060, 0x0049, 0x00CC}, {0x0060, 0x006E, 0x01F9}, {0x0060, 0x006F, 0x00F2},
    {0x0060, 0x004F, 0x00D2}, {0x0060, 0x0075, 0x00F9}, {0x0060, 0x0055, 0x00D9}, {0x0060, 0x0077, 0x1E81},
    {0x0060, 0x0079, 0x1EF3},
    {0x00B4, 0x0061, 0x00E1}, {0x00B4, 0x0041, 0x00C1}, {0x00B4, 0x0063, 0x0107}, {0x00B4, 0x0065, 0x00E9},
    {0x00B4, 0x0045, 0x00C9}, {0x00B4, 0x0067, 0x01F5}, {0x00B4, 0x0069, 0x00ED}, {0x00B4, 0x0049, 0x00CD},
    {0x00B4, 0x006B, 0x1E31}, {0x00B4, 0x006C, 0x013A}, {0x00B4, 0x006D, 0x1E3F}, {0x00B4, 0x006E, 0x0144},
    {0x00B4, 0x006F, 0x00F3}, {0x00B4, 0x004F, 0x00D3}, {0x00B4, 0x0070, 0x1E55}, {0x00B4, 0x0072, 0x0155},
    {0x00B4, 0x0073, 0x015B}, {0x00B4, 0x0075, 0x00FA}, {0x00B4, 0x0055, 0x00DA}, {0x00B4, 0x0077, 0x1E83},
    {0x00B4, 0x0079, 0x00FD}, {0x00B4, 0x0059, 0x00DD}, {0x00B4, 0x007A, 0x017A},
    {0x005E, 0x0061, 0x00E2}, {0x005E, 0x0041, 0x00C2}, {0x005E, 0x0063, 0x0109}, {0x005E, 0x0065, 0x00EA},
    {0x005E, 0x0045, 0x00CA}, {0x005E, 0x0067, 0x011D}, {0x005E, 0x0068, 0x0125}, {0x005E, 0x0069, 0x00EE},
    {0x005E, 0x0049, 0x00CE}, {0x005E, 0x006A, 0x0135}, {0x005E, 0x006F, 0x00F4}, {0x005E, 0x004F, 0x00D4},
    {0x005E, 0x0073, 0x015D}, {0x005E, 0x0075, 0x00FB}, {0x005E, 0x0055, 0x00DB}, {0x005E, 0x0077, 0x0175},
    {0x005E, 0x0079, 0x0177}, {0x005E, 0x007A, 0x1E91},
    {0x007E, 0x0061, 0x00E3}, {0x007E, 0x0041, 0x00C3}, {0x007E, 0x0065, 0x1EBD}, {0x007E, 0x0069, 0x0129},
    {0x007E, 0x006E, 0x00F1}, {0x007E, 0x004E, 0x00D1}, {0x007E, 0x006F, 0x00F5}, {0x007E, 0x004F, 0x00D5},
    {0x007E, 0x0075, 0x0169}, {0x007E, 0x0076, 0x1E7D}, {0x007E, 0x0079, 0x1EF9},
    {0x00A8, 0x0061, 0x00E4}, {0x00A8, 0x0041, 0x00C4}, {0x00A8, 0x0065, 0x00EB}, {0x00A8, 0x0045, 0x00CB},
    {0x00A8, 0x0068, 0x1E27}, {0x00A8, 0x0069, 0x00EF}, {0x00A8, 0x0049, 0x00CF}, {0x00A8, 0x006F, 0x00F6},
    {0x00A8, 0x004F, 0x00D6}, {0x00A8, 0x0074, 0x1E97}, {0x00A8, 0x0075, 0x00FC}, {0x00A8, 0x0055, 0x00DC},
    {0x00A8, 0x0077, 0x1E85}, {0x00A8, 0x0078, 0x1E8D}, {0x00A8, 0x0079, 0x00FF}, {0x00A8, 0x0059, 0x0178},
    {0x02DA, 0x0061, 0x00E5}, {0x02DA, 0x0041, 0x00C5}, {0x02DA, 0x0075, 0x016F}, {0x02DA, 0x0077, 0x1E98},
    {0x02DA, 0x0079, 0x1E99},
    {0, 0, 0},
};

namespace {

struct SpecialKeyCode {
    ImeSpecialKey key;
    KeyHitCode code;  // 0: the key is taken and nothing is pressed
};
// special_code searches this list one entry at a time. A special key missing from the list also
// yields 0, so it is swallowed exactly like an entry whose code is 0.
constexpr SpecialKeyCode kSpecialKeys[] = {
    {ImeSpecialKey::cancel, kKeyCodeBreak},   {ImeSpecialKey::pause, kKeyCodePause},
    {ImeSpecialKey::volume, 0},               {ImeSpecialKey::next_track, 0x1900},
    {ImeSpecialKey::previous_track, 0x1000},  {ImeSpecialKey::stop, 0x2400},
    {ImeSpecialKey::play_pause, 0x2200},
};

KeyHitCode special_code(ImeSpecialKey key) {
    for (const SpecialKeyCode& s : kSpecialKeys) {
        if (s.key == key) return s.code;
    }
    return 0;
}

// Symbol, modifiers and scancode come from the message, but the caller supplies the character.
// This lets a caller pass 0 when the character was already typed here or belongs to a dead key.
// key_translate_event then handles the record as a down or an up.
void pass_key(const ImeMessage& m, KeyEventType type, uint32_t unicode) {
    KeyEventRecord record{};
    record.type = type;
    record.symbol = m.symbol;
    record.modifiers = m.modifiers;
    record.unicode = unicode;
    record.scancode = m.scancode;
    key_translate_event(record);
}

// A key typed while a dead key waits: the accent alone for a space, the composed letter
// when the pair is in the table, else the accent followed by the character.
void dead_key_character(uint32_t character) {
    InputMethodState& s = input_method_state;
    // The flag is cleared before any branch types, so the key after this one is never composed
    // with the same accent again.
    s.dead_key_pending = 0;
    const uint16_t dead = s.dead_character;
    if (character == ' ') {
        ime_type_character(dead);
        return;
    }
    // Characters above 0xFFFF cannot appear in the 16-bit table, so they skip the lookup. composed
    // stays 0, and the accent and the character are typed separately.
    const uint16_t composed = character <= 0xFFFF ? ime_dead_key_compose(dead, static_cast<uint16_t>(character)) : 0;
    if (composed != 0) {
        ime_type_character(composed);
        return;
    }
    ime_type_character(dead);
    ime_type_character(character);
}

// A dead key: a second one in a row types both accents.
void dead_key(uint16_t dead) {
    InputMethodState& s = input_method_state;
    // A dead key pressed while another one waits types the waiting accent and then the new one,
    // and leaves nothing pending. A third dead key therefore starts a new wait.
    if (s.dead_key_pending) {
        s.dead_key_pending = 0;
        ime_type_character(s.dead_character);
        ime_type_character(dead);
        return;
    }
    s.dead_key_pending = 1;
    s.dead_character = dead;
}

bool key_down(const ImeMessage& m) {
    InputMethodState& s = input_method_state;
    const bool pending = s.dead_key_pending != 0;
    // This is taken from pending, which was read before dead_key or dead_key_character can change
    // the flag below.
    s.key_down_while_dead_pending = pending ? 1 : 0;
    // Special keys bypass both dead-key handling and translation, and are always reported taken. A
    // dead key that is waiting stays pending through them.
    if (m.special != ImeSpecialKey::none) {
        const KeyHitCode code = special_code(m.special);
        if (code != 0) key_press(code);
        return true;
    }
    // What the key types, as the keyboard layout translates it.
    bool typed_here = false;
    if (m.dead_character != 0) {
        dead_key(m.dead_character);
        typed_here = true;
    } else if (m.character != 0 && pending) {
        dead_key_character(m.character);
        typed_here = true;
    }
    // While a dead key was pending, the key is never passed on, even when it typed nothing here
    // (character 0). Otherwise a dead key that has just started waiting is passed with character
    // 0, so the accent is not typed twice.
    if (pending) return true;  // the key belonged to the dead key
    pass_key(m, KeyEventType::down, typed_here ? 0 : m.character);
    return false;
}

bool key_up(const ImeMessage& m) {
    // A special key's release releases its mapped code. Every other key-up is passed on with no
    // character, even while a dead key waits.
    if (m.special != ImeSpecialKey::none) {
        const KeyHitCode code = special_code(m.special);
        if (code != 0) key_release(code);
        return true;
    }
    pass_key(m, KeyEventType::up, 0);
    return false;
}

// A character without a key of its own (committed by the input method outside a
// composition): a dead key waiting takes it as its base.
bool character(const ImeMessage& m) {
    // A waiting dead key takes the committed character as its base, and the message counts as
    // taken.
    if (input_method_state.dead_key_pending) {
        dead_key_character(m.character);
        return true;
    }
    ImeMessage plain = m;
    // The symbol is cleared so translation goes by the character alone. With symbol 0,
    // key_down_event presses the character and releases it at once, because no key-up will follow.
    plain.symbol = 0;
    pass_key(plain, KeyEventType::down, m.character);
    return false;
}

// The key-down that ended the composition is swallowed; when that key is already up
// again, its key-up is too, so the next key reaches the program.
void end_composition(const ImeMessage& m) {
    // An empty change is posted only when no result is pending; when a result is pending, no
    // change is posted here.
    if (!m.result_pending) ime_post_change(reinterpret_cast<const uint16_t*>(u""), 0, 0, 0);
    CompositionState.store(2);
    ImeMessage ending{};
    pass_key(ending, KeyEventType::down, 0);
    if (!m.ending_key_down) pass_key(ending, KeyEventType::up, 0);
}

}  // namespace

// This is a linear scan. It returns 0 when the pair is absent, and dead_key_character treats 0 as
// meaning nothing was composed.
uint16_t ime_dead_key_compose(uint16_t dead, uint16_t base) {
    for (const DeadKeyEntry* e = DeadKeyTable; e->dead != 0; ++e) {
        if (e->dead == dead && e->base == base) return e->composed;
    }
    return 0;
}

void ime_type_character(uint32_t c) {
    key_press_char(c);
    key_release_char(c);
}

// A change is folded only when the queue holds at least kImeQueueSoftLimit events and the newest
// event can be replaced. Otherwise a new change is queued, so the queue can still grow past the
// limit, for example when its newest event is a result.
void ime_post_change(const uint16_t* text, int32_t cursor, int32_t start, int32_t length) {
    if (InputMethod_GetEventNumber() >= kImeQueueSoftLimit &&
        ime_queue_replace_newest_change(text, cursor, start, length)) {
        return;
    }
    InputMethod_PostEvent(INPUT_METHOD_MESSAGE_CHANGE, text, cursor, start, length);
}

// Only the dead-key fields are reset; enabled and saved_open_status are left as they are.
void ime_procedure_reset() {
    InputMethodState& s = input_method_state;
    s.dead_key_pending = 0;
    s.dead_character = 0;
    s.key_down_while_dead_pending = 0;
}

// Returns true for messages handled entirely here. Returns false after passing a key on to
// translation, and also for open-status changes. While the module is disabled, dead keys and
// compositions are not handled here.
bool ime_window_procedure(const ImeMessage& m) {
    const InputMethodState& s = input_method_state;
    if (!s.enabled) {
        // Keys are translated as the layout types them, without dead-key composing.
        switch (m.kind) {
            case ImeMessageKind::key_down:
                // A dead key's own press is passed with character 0, so while the module is
                // disabled an accent key types nothing by itself.
                pass_key(m, KeyEventType::down, m.dead_character != 0 ? 0 : m.character);
                return false;
            case ImeMessageKind::key_up:
                pass_key(m, KeyEventType::up, 0);
                return false;
            case ImeMessageKind::character: {
                ImeMessage plain = m;
                plain.symbol = 0;
                pass_key(plain, KeyEventType::down, m.character);
                return false;
            }
            case ImeMessageKind::open_status:
                // Switched on while the module does not take compositions: off again.
                if (m.open) platform_window_input_set_open(false);
                return false;
            default:
                return false;
        }
    }
    switch (m.kind) {
        case ImeMessageKind::key_down:
            return key_down(m);
        case ImeMessageKind::key_up:
            return key_up(m);
        case ImeMessageKind::character:
            return character(m);
        case ImeMessageKind::start_composition:
            // Only the state is marked here; the text itself arrives with the later composition
            // messages.
            CompositionState.store(1);
            return true;
        case ImeMessageKind::composition: {
            const std::u16string& text = m.text;
            const int32_t units = static_cast<int32_t>(text.size());
            int32_t start = 0;
            int32_t length = 0;
            // start is clamped first, so units - start is never negative and the second clamp
            // keeps valid bounds. Example: with 5 units, a clause of start 7 and length 3 becomes
            // start 5, length 0. Without a clause, both stay 0.
            if (m.has_clause) {
                start = std::clamp(m.clause_start, 0, units);
                length = std::clamp(m.clause_length, 0, units - start);
            }
            // A cursor below 1 becomes 0, and larger values are capped at the text length; for
            // example, cursor 9 in 5 units gives 5.
            const int32_t cursor = m.cursor < 1 ? 0 : std::min(m.cursor, units);
            ime_post_change(reinterpret_cast<const uint16_t*>(text.c_str()), cursor, start, length);
            return true;
        }
        case ImeMessageKind::end_composition:
            end_composition(m);
            return true;
        case ImeMessageKind::result:
            // The result goes into the queue; ime_loop_step types it as key presses when it
            // reaches this event.
            InputMethod_PostEvent(INPUT_METHOD_MESSAGE_RESULT, reinterpret_cast<const uint16_t*>(m.text.c_str()), 0, 0,
                                  0);
            return true;
        case ImeMessageKind::open_status:
            // Open-status changes are queued as ON or OFF events, but the message is still
            // reported as not taken.
            InputMethod_PostEvent(m.open ? INPUT_METHOD_MESSAGE_ON : INPUT_METHOD_MESSAGE_OFF, nullptr, 0, 0, 0);
            return false;
    }
    return false;
}
