// Window key events and lock-key states turned into presses and releases, and the
// keyboard's start-up state.
#include <atomic>
#include <cstring>

#include "frame/frame.h"
#include "keyboard/keyboard.h"
#include "keyboard/private/key_state.h"
#include "platform/platform.h"

namespace {

// SDL 1.2 key symbols the translation tests for.
constexpr int32_t kSymBackspace = 8;
constexpr int32_t kSymTab = 9;
constexpr int32_t kSymReturn = 13;
constexpr int32_t kSymEscape = 27;
constexpr int32_t kSymSpace = 32;
constexpr int32_t kSymDelete = 127;
// Keypad digits occupy the contiguous symbols 256 to 265. Period (266) and Enter (271) bound the
// wider keypad ranges that key_down_event tests with <= and >=.
constexpr int32_t kSymKeypad0 = 256;
constexpr int32_t kSymKeypad9 = 265;
constexpr int32_t kSymKeypadPeriod = 266;
constexpr int32_t kSymKeypadEnter = 271;
constexpr int32_t kSymUp = 273;
constexpr int32_t kSymDown = 274;
constexpr int32_t kSymRight = 275;
constexpr int32_t kSymLeft = 276;
constexpr int32_t kSymInsert = 277;
constexpr int32_t kSymHome = 278;
constexpr int32_t kSymEnd = 279;
constexpr int32_t kSymPageUp = 280;
constexpr int32_t kSymPageDown = 281;
constexpr int32_t kSymF1 = 282;
constexpr int32_t kSymF10 = 291;
constexpr int32_t kSymF11 = 292;
constexpr int32_t kSymF12 = 293;
constexpr int32_t kSymNumLock = 300;
constexpr int32_t kSymCapsLock = 301;
constexpr int32_t kSymScrollLock = 302;
constexpr int32_t kSymRightShift = 303;
constexpr int32_t kSymLeftShift = 304;
constexpr int32_t kSymRightCtrl = 305;
constexpr int32_t kSymLeftCtrl = 306;
constexpr int32_t kSymRightAlt = 307;
constexpr int32_t kSymLeftAlt = 308;

// Letters follow Shift and Caps Lock: upper case when exactly one of them is in effect.
KeyHitCode letter_code(int32_t lower) {
    // Caps Lock and Shift are combined by inequality, which acts as exclusive or. Example: 'a'
    // (97) with only Shift held gives 65; with both Caps Lock and Shift, it stays 97.
    bool upper = (key_is_down(kKeyCodeCapsLock) != 0) != key_shift_held();
    return upper ? lower - 32 : lower;
}

struct NavigationKey {
    int32_t symbol;
    KeyHitCode code;
};
// This table is consulted only when the event carries no character. Delete reaches it because a
// character of 127 on Delete is cleared to 0 first.
constexpr NavigationKey kNavigationKeys[] = {
    {kSymHome, 0x4700}, {kSymUp, 0x4800},   {kSymPageUp, 0x4900},   {kSymLeft, 0x4B00},
    {kSymRight, 0x4D00}, {kSymEnd, 0x4F00}, {kSymDown, 0x5000},     {kSymPageDown, 0x5100},
    {kSymInsert, 0x5200}, {kSymDelete, 0x5300},
};

// Ctrl combinations whose character the window system already changed; the plain key
// is pressed instead so the BIOS ring applies its own Ctrl column.
struct CtrlCharacter {
    uint32_t unicode;
    int32_t symbol;
    KeyHitCode code;
};
// An entry matches only when both the character and the symbol agree. Example: Ctrl+Return
// delivers character 10 with symbol 13, so code 13 is pressed.
constexpr CtrlCharacter kCtrlCharacters[] = {
    {10, kSymReturn, 13}, {27, kSymEscape, 27}, {32, kSymSpace, 32}, {30, 54, 54},
    {27, 91, 91},         {28, 92, 92},         {29, 93, 93},
};

void key_down_event(int32_t k, uint32_t u) {
    // While a composition is active, key-downs are swallowed. State 2 moves to 3, so the next
    // key-up (key_up_event) brings the state back to 0.
    int32_t composition = key_composition_state.load();
    if (composition != 0) {
        if (composition == 2) key_composition_state.store(3);
        return;
    }
    AltNumberEntry& alt = key_alt_number;
    bool is_alt_key = k == kSymLeftAlt || k == kSymRightAlt;
    // An Alt press starts a fresh number, with the value reset, only when neither Alt key is
    // already down. A second Alt pressed while one is held keeps the entry going.
    if (is_alt_key && !key_is_down(kKeyCodeLeftAlt) && !key_is_down(kKeyCodeRightAlt)) {
        alt.state = 1;
        alt.value = 0;
    }
    if (alt.state != 0) {
        // Each keypad digit appends one decimal digit: 2, 6, 5 gives 265. Any key other than a
        // digit or Alt abandons the entry.
        if (k >= kSymKeypad0 && k <= kSymKeypad9) {
            alt.state = 2;
            alt.value = alt.value * 10 + static_cast<uint64_t>(k - kSymKeypad0);
        } else if (!is_alt_key) {
            alt.state = 0;
        }
    }
    // The origin symbol is recorded before any press below. The fall-through at the end clears it
    // back to 0 when nothing was pressed.
    key_set_current_origin(k);
    // A character of 127 becomes 8 on Backspace. On Delete it becomes 0, so Delete takes the
    // no-character path and the navigation table.
    if (u == 127 && k == kSymBackspace) u = 8;
    if (u == 127 && k == kSymDelete) u = 0;

    if (u != 0) {
        // A keypad key that carries a character still presses kKeyCodeNonCharBase plus its symbol,
        // never the character.
        if (k >= kSymKeypad0 && k <= kSymKeypadEnter) {
            key_press(kKeyCodeNonCharBase + k);
            return;
        }
        if (key_ctrl_held()) {
            if (k == kSymBackspace) {
                key_press(8);
                return;
            }
            for (const CtrlCharacter& entry : kCtrlCharacters) {
                if (entry.unicode == u && entry.symbol == k) {
                    key_press(entry.code);
                    return;
                }
            }
            // Ctrl+letter arrives as characters 1 to 26. These are mapped back to the letter, with
            // case following Caps Lock and Shift: 3 gives 99, or 67 when exactly one of them is in
            // effect.
            if (u >= 1 && u <= 26) {
                key_press(letter_code(96 + static_cast<int32_t>(u)));
                return;
            }
        }
        key_press_char(u);
        // A symbol of 0 means no key-up will ever arrive for this character, so it is released
        // right away.
        if (k == 0) key_release_char(u);
        return;
    }
    if (k == 0) return;
    // Keypad keys without a character press kKeyCodeKeypadBase plus their offset, from 0 for
    // keypad 0 up to 10 for the period.
    if (k >= kSymKeypad0 && k <= kSymKeypadPeriod) {
        key_press(kKeyCodeKeypadBase + k - kSymKeypad0);
        return;
    }
    if (k > kSymKeypadPeriod && k <= kSymKeypadEnter) {
        key_press(kKeyCodeNonCharBase + k);
        return;
    }
    // F1 is symbol 282, so (282 - 223) * 256 = 15104; F10 (291) gives 17408.
    if (k >= kSymF1 && k <= kSymF10) {
        key_press((k - 223) * 256);
        return;
    }
    // F11 (292) gives (292 - 159) * 256 = 34048, and F12 gives 34304.
    if (k == kSymF11 || k == kSymF12) {
        key_press((k - 159) * 256);
        return;
    }
    for (const NavigationKey& key : kNavigationKeys) {
        if (key.symbol == k) {
            key_press(key.code);
            return;
        }
    }
    // With Ctrl held, symbols 32 to 96 and a few control keys press the symbol itself.
    if (key_ctrl_held() && ((k >= 32 && k <= 96) || k == kSymBackspace || k == kSymTab ||
                        k == kSymReturn || k == kSymEscape)) {
        key_press(k);
        return;
    }
    if (k >= 'a' && k <= 'z') {
        key_press(letter_code(k));
        return;
    }
    // Symbols outside the printable range press kKeyCodeNonCharBase plus the symbol. Printable
    // symbols that came without a character press nothing.
    if (k < 32 || k > 127) {
        key_press(kKeyCodeNonCharBase + k);
        return;
    }
    key_set_current_origin(0);
}

// During a composition, key-ups are swallowed, and only state 3 returns to 0.
void key_up_event(int32_t k) {
    int32_t composition = key_composition_state.load();
    if (composition != 0) {
        if (composition == 3) key_composition_state.store(0);
        return;
    }
    int64_t pending = -1;
    AltNumberEntry& alt = key_alt_number;
    if (alt.state != 0 && (k == kSymLeftAlt || k == kSymRightAlt)) {
        // Only an entry that received digits produces a key, and only its low byte is used: 265 &
        // 0xFF = 9. Alt released with no digits produces nothing.
        if (alt.state == 2) pending = static_cast<int64_t>(alt.value & 0xFF);
        alt.state = 0;
    }
    // The Alt key is released before the composed key is pressed and released.
    if (k != 0) key_release_by_window_key(k);
    if (pending != -1) {
        key_press(static_cast<KeyHitCode>(pending));
        key_release(static_cast<KeyHitCode>(pending));
    }
}

}  // namespace

// Any type other than down is handled as an up.
void key_translate_event(const KeyEventRecord& event) {
    if (event.type == KeyEventType::down) {
        key_down_event(event.symbol, event.unicode);
    } else {
        key_up_event(event.symbol);
    }
}

void key_sync_locks() {
    // A lock state the window system cannot tell us is left as the key events made it.
    const PlatformLockStates system = platform_lock_states();
    if (!system.known) return;
    // Scroll Lock's on-state is flipped with key_down_toggle rather than pressed. Caps Lock and
    // Num Lock below are pressed or released, with their symbol recorded as the origin; shift
    // flags are refreshed after each change.
    if (system.scroll_lock != (key_is_down(kKeyCodeScrollLockOn) != 0)) {
        key_down_toggle(kKeyCodeScrollLockOn);
        key_update_shift_flags();
    }
    struct Lock { bool on; KeyHitCode code; int32_t symbol; };
    const Lock locks[] = {{system.caps_lock, kKeyCodeCapsLock, kSymCapsLock},
                          {system.num_lock, kKeyCodeNumLock, kSymNumLock}};
    for (const Lock& lock : locks) {
        if (lock.on == (key_is_down(lock.code) != 0)) continue;
        key_set_current_origin(lock.symbol);
        if (key_is_down(lock.code)) {
            key_release(lock.code);
        } else {
            key_press(lock.code);
        }
        key_update_shift_flags();
    }
}

void key_state_reset() {
    for (auto& code : key_down_list.code) code.store(0, std::memory_order_relaxed);
    std::memset(key_down_list.origin, 0, sizeof key_down_list.origin);
    key_down_list.count.store(0);
    for (auto& entry : key_hit_queue.entry) entry.store(0, std::memory_order_relaxed);
    key_hit_queue.write_position.store(0);
    key_hit_queue.read_position.store(0);
    std::memset(&key_scan_port, 0, sizeof key_scan_port);
    key_scan_port.bytes[0] = 129;
    std::memset(key_suppressed_releases.code, 0, sizeof key_suppressed_releases.code);
    // Both the head and the tail of the key ring start at its first slot.
    key_suppressed_releases.last_used = -1;
    key_alt_number = AltNumberEntry{};
    for (KeyTrap& trap : KeyTrapTable) trap = KeyTrap{};
    key_composition_state.store(0);
    key_pressed_flag.store(0);
    key_set_current_origin(0);
    for (uint32_t address : {kBiosShiftFlags1, kBiosShiftFlags2, kBiosShiftFlags3}) {
        std::atomic_ref<uint8_t>(EmulatedMemory[address]).store(0);
    }
    std::atomic_ref<uint8_t>(EmulatedMemory[kBiosKeyHead]).store(kBiosKeyRingFirst);
    std::atomic_ref<uint8_t>(EmulatedMemory[kBiosKeyTail]).store(kBiosKeyRingFirst);
}

void key_tables_init() {
    key_state_reset();
    // Slots 1 to 10 receive (0x3B + i) * 256; slot 1 is 15104 and slot 10 is 17408, the same codes
    // key_down_event presses for F1 and F10.
    for (int i = 0; i < 10; ++i) KeyTrapTable[1 + i].code = (0x3B + i) * 256;
    struct Arrow { int index; int32_t code; int32_t alternate; };
    // Slots 11 to 14 take the Up, Left, Right and Down codes of kNavigationKeys, each with an
    // alternate code.
    constexpr Arrow arrows[] = {{11, 0x4800, 100264}, {12, 0x4B00, 100260},
                                {13, 0x4D00, 100262}, {14, 0x5000, 100258}};
    for (const Arrow& arrow : arrows) {
        KeyTrapTable[arrow.index].code = arrow.code;
        KeyTrapTable[arrow.index].alternate_code = arrow.alternate;
    }
    // 0x8500 and 0x8600 are 133 * 256 and 134 * 256, the codes key_down_event presses for F11 and
    // F12.
    KeyTrapTable[30].code = 0x8500;
    KeyTrapTable[31].code = 0x8600;
}

void key_startup_state() {
    // A toggled Scroll Lock is added to the down list directly, without a press.
    if (platform_key_state(PlatformKey::scroll_lock).toggled) {
        key_set_current_origin(kSymScrollLock);
        key_down_add(kKeyCodeScrollLockOn);
    }
    struct Held { PlatformKey key; bool toggle; KeyHitCode code; int32_t symbol; };
    constexpr Held held[] = {
        {PlatformKey::scroll_lock, false, kKeyCodeScrollLockKey, kSymScrollLock},
        {PlatformKey::left_shift, false, kKeyCodeLeftShift, kSymLeftShift},
        {PlatformKey::right_shift, false, kKeyCodeRightShift, kSymRightShift},
        {PlatformKey::left_ctrl, false, kKeyCodeLeftCtrl, kSymLeftCtrl},
        {PlatformKey::right_ctrl, false, kKeyCodeRightCtrl, kSymRightCtrl},
        {PlatformKey::left_alt, false, kKeyCodeLeftAlt, kSymLeftAlt},
        {PlatformKey::right_alt, false, kKeyCodeRightAlt, kSymRightAlt},
        {PlatformKey::caps_lock, true, kKeyCodeCapsLock, kSymCapsLock},
        {PlatformKey::num_lock, true, kKeyCodeNumLock, kSymNumLock},
    };
    // Modifiers are pressed when they are held, and Caps Lock and Num Lock when they are toggled
    // on.
    for (const Held& h : held) {
        PlatformKeyState state = platform_key_state(h.key);
        if (h.toggle ? state.toggled : state.held) {
            key_set_current_origin(h.symbol);
            key_press(h.code);
        }
    }
    key_update_shift_flags();
    // Moving the read position to the write position drops the hits these start-up presses queued,
    // so the program does not read them as typed keys.
    key_hit_queue.read_position.store(key_hit_queue.write_position.load());
}
