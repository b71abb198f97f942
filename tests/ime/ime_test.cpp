// The input-method module: the exported interface and its queue, dead keys, the window's
// messages (special keys, compositions, the swallowed key after one), typing a result,
// unit conversion, and hostile input (huge and malformed texts, floods of events).
#include <gtest/gtest.h>

#include <SDL.h>
#include <dlfcn.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "errors/errors.h"
#include "ime/ime.h"
#include "ime/private/ime_internal.h"
#include "keyboard/keyboard.h"
#include "keyboard/private/key_state.h"
#include "strings/strings.h"

namespace {

// The returned pointer is valid only while the string lives, so it may be passed only to calls
// that use it at once.
const uint16_t* u16(const std::u16string& s) { return reinterpret_cast<const uint16_t*>(s.c_str()); }

// Copies code units up to the 0 terminator; a null pointer gives an empty string.
std::u16string text_of(const uint16_t* p) {
    std::u16string out;
    for (; p != nullptr && *p != 0; ++p) out.push_back(static_cast<char16_t>(*p));
    return out;
}

// A back-end whose callbacks count their calls and return what the test asks.
struct FakeBackEnd {
    // These are switches for the fake's callbacks: what each one returns, plus counters of init
    // and quit calls. They are static so that the lambdas in record(), which capture nothing, can
    // reach them.
    static inline int available_result = 1;
    static inline int init_result = 0;
    static inline int validate_result = 0;
    static inline int invalidate_result = 0;
    static inline int reset_result = 0;
    static inline int quits = 0;
    static inline int inits = 0;
    static inline std::u16string name = u"fake";

    // Lambdas without captures convert to plain function pointers. data is filled with i mod 256,
    // so a later check can see whether all 512 bytes were copied.
    static InputMethodBootstrap record() {
        InputMethodBootstrap b{};
        b.available = [] { return available_result; };
        b.init = [] { ++inits; return init_result; };
        b.quit = [] { ++quits; };
        b.reset = [] { return reset_result; };
        b.validate = [] { return validate_result; };
        b.invalidate = [] { return invalidate_result; };
        b.name = [] { return u16(name); };
        for (int i = 0; i < 512; ++i) b.data[i] = static_cast<uint8_t>(i);
        return b;
    }
    // Restores the default results and counters before each test; name is left as it is.
    static void reset() {
        available_result = 1;
        init_result = validate_result = invalidate_result = reset_result = 0;
        quits = inits = 0;
    }
};

class Ime : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(SDL_Init(0), 0);
        string_engine_init();
    }

    // Quitting first means each test starts uninitialised whatever the previous one left. The key
    // state, the procedure state and the suspend and event flags are cleared too.
    void SetUp() override {
        InputMethod_Quit();
        FakeBackEnd::reset();
        key_state_reset();
        ime_procedure_reset();
        error_state.suspend_flags.store(0);
        error_state.event_pending.store(0);
        SDL_ClearError();
    }
    void TearDown() override {
        InputMethod_Quit();
        // Some tests set the enabled flag and the composition state directly, so both are reset
        // here as well as quitting.
        input_method_state.enabled = 0;
        CompositionState.store(0);
    }

    // Presses seen by the program: character codes and wide characters, releases and
    // other keys left out.
    static std::vector<int32_t> typed() {
        // Pops until the read position meets the write position, so the ring is empty afterwards.
        // Only codes 1..255 and wide characters at or above kKeyCodeUnicodeFlag are kept; negative
        // releases and other codes are dropped.
        std::vector<int32_t> out;
        while (key_hit_queue.read_position.load() != key_hit_queue.write_position.load()) {
            const int32_t v = key_hit_pop();
            if ((v > 0 && v <= 255) || v >= kKeyCodeUnicodeFlag) out.push_back(v);
        }
        return out;
    }
    static std::vector<int32_t> all_hits() {
        std::vector<int32_t> out;
        while (key_hit_queue.read_position.load() != key_hit_queue.write_position.load()) out.push_back(key_hit_pop());
        return out;
    }

    static ImeMessage key(ImeMessageKind kind, int32_t symbol, uint32_t character = 0, uint16_t dead = 0) {
        ImeMessage m;
        m.kind = kind;
        m.symbol = symbol;
        m.character = character;
        m.dead_character = dead;
        return m;
    }
    // One key typed: down then up.
    static void tap(int32_t symbol, uint32_t character, uint16_t dead = 0) {
        // The press carries the character and dead character; the release carries only the symbol.
        ime_window_procedure(key(ImeMessageKind::key_down, symbol, character, dead));
        ime_window_procedure(key(ImeMessageKind::key_up, symbol));
    }
    static void start() { ime_window_procedure(key(ImeMessageKind::start_composition, 0)); }
    static void change(const std::u16string& text, int32_t cursor, int32_t start, int32_t length) {
        ImeMessage m = key(ImeMessageKind::composition, 0);
        m.text = text;
        m.cursor = cursor;
        m.clause_start = start;
        m.clause_length = length;
        // has_clause is set only for a positive length. A zero-length clause therefore reports no
        // clause whatever its start; the clamping cases show start 1 coming back as 0.
        m.has_clause = length > 0;
        ime_window_procedure(m);
    }
};

// These are the Unicode spacing accent characters that a dead key reports as its dead character.
constexpr uint16_t kAcute = 0x00B4;
constexpr uint16_t kGrave = 0x0060;
constexpr uint16_t kCircumflex = 0x005E;
constexpr uint16_t kTilde = 0x007E;
constexpr uint16_t kDiaeresis = 0x00A8;
constexpr uint16_t kRing = 0x02DA;
constexpr int32_t kSymDead = 314;  // the key symbol a dead key reports

// ---------------------------------------------------------------------------------------
// The exported interface
// ---------------------------------------------------------------------------------------

TEST_F(Ime, InitTwiceAndInitFromOtherAfterInit) {
    EXPECT_EQ(InputMethod_Init(), 0);
    EXPECT_EQ(input_method_state.inited, 1u);
    EXPECT_EQ(input_method_state.enabled, 1u);
    // A second Init returns 1 instead of starting again, and InitFromOther after Init is refused
    // the same way, without calling the back-end's init.
    EXPECT_EQ(InputMethod_Init(), 1);
    EXPECT_EQ(InputMethod_InitFromOther(FakeBackEnd::record()), 1);
    EXPECT_STREQ(SDL_GetError(), "Input method is already inited");
    EXPECT_EQ(FakeBackEnd::inits, 0);
}

TEST_F(Ime, InitFromOtherChecksRunsAndCopiesTheBackEnd) {
    // An unavailable back-end is refused with 11 before its init is called.
    FakeBackEnd::available_result = 0;
    EXPECT_EQ(InputMethod_InitFromOther(FakeBackEnd::record()), 11);
    EXPECT_STREQ(SDL_GetError(), "Bootstrap is invalid");
    EXPECT_EQ(input_method_state.inited, 0u);

    FakeBackEnd::available_result = 1;
    // A failing back-end init returns its own value, 42, unchanged, and leaves the module
    // uninitialised with no current back-end.
    FakeBackEnd::init_result = 42;
    EXPECT_EQ(InputMethod_InitFromOther(FakeBackEnd::record()), 42);
    EXPECT_EQ(input_method_state.inited, 0u);
    EXPECT_EQ(input_method_state.current, nullptr);

    FakeBackEnd::init_result = 0;
    ASSERT_EQ(InputMethod_InitFromOther(FakeBackEnd::record()), 0);
    EXPECT_EQ(input_method_state.owned, 1u);
    ASSERT_NE(input_method_state.current, nullptr);
    // Byte 511 holds 511 mod 256 = 255, so the last of the 512 bytes arrived.
    EXPECT_EQ(input_method_state.current->data[511], 511 % 256);  // the opaque bytes are copied
    EXPECT_EQ(text_of(InputMethod_GetInputMethodName()), u"fake");
    InputMethod_Quit();
    // Quit calls the back-end's quit exactly once and drops it, after which the name query returns
    // null.
    EXPECT_EQ(FakeBackEnd::quits, 1);
    EXPECT_EQ(input_method_state.inited, 0u);
    EXPECT_EQ(input_method_state.current, nullptr);
    EXPECT_EQ(InputMethod_GetInputMethodName(), nullptr);
}

TEST_F(Ime, ValidateAndInvalidateResults) {
    // Without a back-end that has the callbacks: 6 and its text, whatever the state.
    ASSERT_EQ(InputMethod_Init(), 0);
    // The back-end that Init selects has no validate callbacks, so both calls fail with 6.
    EXPECT_EQ(InputMethod_Validate(), 6);
    EXPECT_STREQ(SDL_GetError(), "Input method is no init");
    EXPECT_EQ(InputMethod_Invalidate(), 6);
    InputMethod_Quit();

    ASSERT_EQ(InputMethod_InitFromOther(FakeBackEnd::record()), 0);
    struct Step {
        int (*call)();
        int callback_result;
        int expected;
        uint32_t enabled_after;
    };
    // Validate on an enabled module returns 8 without changing it. A refusing callback's value is
    // passed through and the flag is kept. Invalidate on a disabled module returns 9.
    const Step steps[] = {
        {InputMethod_Validate, 0, 8, 1},    // enabled by the start already
        {InputMethod_Invalidate, 5, 5, 1},  // the back-end refuses: stays enabled
        {InputMethod_Invalidate, 0, 0, 0},
        {InputMethod_Invalidate, 0, 9, 0},  // already disabled
        {InputMethod_Validate, 7, 7, 0},
        {InputMethod_Validate, 0, 0, 1},
    };
    for (const Step& step : steps) {
        // Both callbacks get the same value, so either call in the step sees it.
        FakeBackEnd::validate_result = FakeBackEnd::invalidate_result = step.callback_result;
        EXPECT_EQ(step.call(), step.expected);
        EXPECT_EQ(input_method_state.enabled, step.enabled_after);
    }
}

TEST_F(Ime, PostEventResultsAndErrorTexts) {
    ASSERT_EQ(InputMethod_Init(), 0);
    struct Case {
        uint32_t message;
        const char16_t* text;
        int expected;
        const char* error;
    };
    // As the queue checks below show, ON is message 0, CHANGE 1, RESULT 2 and OFF 3. CHANGE and
    // RESULT refuse null text with 3; unknown messages get 4; an empty text is accepted.
    const Case cases[] = {
        {INPUT_METHOD_MESSAGE_ON, nullptr, 0, ""},
        {INPUT_METHOD_MESSAGE_OFF, u"ignored", 0, ""},
        {INPUT_METHOD_MESSAGE_CHANGE, nullptr, 3, "post INPUT_METHOD_MESSAGE_CHANGE: Editing string is NULL"},
        {INPUT_METHOD_MESSAGE_RESULT, nullptr, 3, "post INPUT_METHOD_MESSAGE_RESULT: Editing string is NULL"},
        {4, u"x", 4, "post message: unknown message"},
        {0xFFFFFFFF, nullptr, 4, "post message: unknown message"},
        {INPUT_METHOD_MESSAGE_CHANGE, u"", 0, ""},
        {INPUT_METHOD_MESSAGE_RESULT, u"ab", 0, ""},
    };
    // queued counts the accepted posts, which must match the event count after each one.
    int queued = 0;
    for (const Case& c : cases) {
        SDL_ClearError();
        EXPECT_EQ(InputMethod_PostEvent(c.message, reinterpret_cast<const uint16_t*>(c.text), 1, 2, 3), c.expected)
            << c.message;
        EXPECT_STREQ(SDL_GetError(), c.error) << c.message;
        if (c.expected == 0) ++queued;
        EXPECT_EQ(InputMethod_GetEventNumber(), queued);
    }
    // The queue hands events back oldest first, with the fields each message keeps.
    EXPECT_EQ(InputMethod_GetCurrentMessage(), 0);
    EXPECT_EQ(InputMethod_GetCurrentEditingString(), nullptr);
    EXPECT_EQ(InputMethod_GetCurrentCursorPosition(), 0);
    // MoveNextEvent drops the current event and returns how many remain: 4 queued gives 3.
    EXPECT_EQ(InputMethod_MoveNextEvent(), 3);
    EXPECT_EQ(InputMethod_GetCurrentMessage(), 3);
    EXPECT_EQ(InputMethod_GetCurrentEditingString(), nullptr);  // on and off carry no text
    EXPECT_EQ(InputMethod_MoveNextEvent(), 2);
    EXPECT_EQ(InputMethod_GetCurrentMessage(), 1);
    EXPECT_EQ(text_of(InputMethod_GetCurrentEditingString()), u"");
    EXPECT_EQ(InputMethod_GetCurrentCursorPosition(), 1);
    EXPECT_EQ(InputMethod_GetCurrentCompositionPosition(), 2);
    EXPECT_EQ(InputMethod_GetCurrentCompositionLength(), 3);
    EXPECT_EQ(InputMethod_GetCurrentChar(), 0);
    EXPECT_EQ(InputMethod_MoveNextEvent(), 1);
    EXPECT_EQ(InputMethod_GetCurrentMessage(), 2);
    EXPECT_EQ(text_of(InputMethod_GetCurrentEditingString()), u"ab");
    // Dropping the last event leaves 0.
    EXPECT_EQ(InputMethod_MoveNextEvent(), 0);
}

TEST_F(Ime, EmptyQueueQueriesChangeNothing) {
    ASSERT_EQ(InputMethod_Init(), 0);
    // With nothing queued, GetCurrentMessage returns 5 and sets its text. The other getters return
    // 0 or null, and moving on stays at 0.
    EXPECT_EQ(InputMethod_GetCurrentMessage(), 5);
    EXPECT_STREQ(SDL_GetError(), "Message is not found");
    EXPECT_EQ(InputMethod_MoveNextEvent(), 0);
    EXPECT_EQ(InputMethod_MoveNextEvent(), 0);
    EXPECT_EQ(InputMethod_GetEventNumber(), 0);
    EXPECT_EQ(InputMethod_GetCurrentEditingString(), nullptr);
    EXPECT_EQ(InputMethod_GetCurrentChar(), 0);
    EXPECT_EQ(InputMethod_GetCurrentCursorPosition(), 0);
    EXPECT_EQ(InputMethod_GetCurrentCompositionPosition(), 0);
    EXPECT_EQ(InputMethod_GetCurrentCompositionLength(), 0);
    // The queue still works after running dry.
    EXPECT_EQ(InputMethod_PostEvent(INPUT_METHOD_MESSAGE_RESULT, u16(u"z"), 0, 0, 0), 0);
    EXPECT_EQ(InputMethod_GetCurrentMessage(), 2);
}

TEST_F(Ime, ResetEmptiesTheQueueAndAsksTheBackEnd) {
    ASSERT_EQ(InputMethod_InitFromOther(FakeBackEnd::record()), 0);
    // Reset returns the back-end's value, 13, but still empties the queue.
    for (int i = 0; i < 3; ++i) InputMethod_PostEvent(INPUT_METHOD_MESSAGE_ON, nullptr, 0, 0, 0);
    FakeBackEnd::reset_result = 13;
    EXPECT_EQ(InputMethod_Reset(), 13);
    EXPECT_EQ(InputMethod_GetEventNumber(), 0);
    EXPECT_EQ(InputMethod_PostEvent(INPUT_METHOD_MESSAGE_OFF, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(InputMethod_GetEventNumber(), 1);
}

TEST_F(Ime, AllSixteenFunctionsAreExportedByName) {
    const char* names[] = {
        "InputMethod_Init", "InputMethod_InitFromOther", "InputMethod_Quit", "InputMethod_Reset",
        "InputMethod_Validate", "InputMethod_Invalidate", "InputMethod_GetEventNumber", "InputMethod_MoveNextEvent",
        "InputMethod_GetCurrentMessage", "InputMethod_GetCurrentEditingString", "InputMethod_GetCurrentChar",
        "InputMethod_GetCurrentCursorPosition", "InputMethod_GetCurrentCompositionPosition",
        "InputMethod_GetCurrentCompositionLength", "InputMethod_GetInputMethodName", "InputMethod_PostEvent",
    };
    // RTLD_DEFAULT searches the symbols already loaded into the process, so a non-null result
    // means the function is visible under its unmangled name.
    for (const char* name : names) EXPECT_NE(dlsym(RTLD_DEFAULT, name), nullptr) << name;
    // And they are the functions, not look-alikes.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "InputMethod_PostEvent"), reinterpret_cast<void*>(&InputMethod_PostEvent));
}

// ---------------------------------------------------------------------------------------
// Dead keys
// ---------------------------------------------------------------------------------------

TEST_F(Ime, DeadKeyTableHoldsEachPairOnceWithItsPrecomposedLetter) {
    std::set<std::pair<uint16_t, uint16_t>> pairs;
    int count = 0;
    // The table ends at an entry whose dead character is 0; insert().second is false for a
    // duplicate pair.
    for (const DeadKeyEntry* e = DeadKeyTable; e->dead != 0; ++e, ++count) {
        EXPECT_TRUE(pairs.insert({e->dead, e->base}).second) << std::hex << e->dead << " " << e->base;
        EXPECT_GT(e->composed, 0x7F);
    }
    // count leaves out the terminating entry.
    EXPECT_EQ(count, 86);
    struct Spot { uint16_t dead, base, composed; };
    const Spot spots[] = {{kGrave, 'n', 0x01F9}, {kAcute, 'Y', 0x00DD}, {kAcute, 'z', 0x017A},
                          {kCircumflex, 'z', 0x1E91}, {kTilde, 'v', 0x1E7D}, {kDiaeresis, 't', 0x1E97},
                          {kDiaeresis, 'Y', 0x0178}, {kRing, 'y', 0x1E99}, {kRing, 'A', 0x00C5}};
    for (const Spot& s : spots) EXPECT_EQ(ime_dead_key_compose(s.dead, s.base), s.composed) << s.base;
    // A pair missing from the table composes to 0.
    EXPECT_EQ(ime_dead_key_compose(kAcute, 'q'), 0);
    EXPECT_EQ(ime_dead_key_compose(kRing, 'e'), 0);
}

TEST_F(Ime, DeadKeysTypeWhatTheRulesSay) {
    ASSERT_EQ(InputMethod_Init(), 0);
    constexpr int32_t wide = kKeyCodeUnicodeFlag;
    struct Key { uint16_t dead; uint32_t character; int32_t symbol; };
    struct Case {
        const char* what;
        std::vector<Key> keys;
        std::vector<int32_t> expected;  // code page 437 codes, or wide characters
    };
    // A dead key followed by a composable letter types the composed letter. Followed by space it
    // types the accent alone. Followed by a letter it cannot compose with, or by a second dead
    // key, it types the accent and then that key. Grave and circumflex come out as their ASCII
    // characters.
    const Case cases[] = {
        {"acute e", {{kAcute, 0, kSymDead}, {0, 'e', 'e'}}, {130}},
        {"acute space", {{kAcute, 0, kSymDead}, {0, ' ', ' '}}, {wide | 0xB4}},
        {"acute q", {{kAcute, 0, kSymDead}, {0, 'q', 'q'}}, {wide | 0xB4, 'q'}},
        {"two dead keys", {{kAcute, 0, kSymDead}, {kAcute, 0, kSymDead}}, {wide | 0xB4, wide | 0xB4}},
        {"grave then circumflex", {{kGrave, 0, kSymDead}, {kCircumflex, 0, kSymDead}}, {'`', '^'}},
        {"circumflex e", {{kCircumflex, 0, kSymDead}, {0, 'e', 'e'}}, {136}},
        {"circumflex space", {{kCircumflex, 0, kSymDead}, {0, ' ', ' '}}, {'^'}},
        {"grave a", {{kGrave, 0, kSymDead}, {0, 'a', 'a'}}, {133}},
        {"grave A (not in the code page)", {{kGrave, 0, kSymDead}, {0, 'A', 'a'}}, {wide | 0xC0}},
        {"diaeresis u", {{kDiaeresis, 0, kSymDead}, {0, 'u', 'u'}}, {129}},
        {"tilde N", {{kTilde, 0, kSymDead}, {0, 'N', 'n'}}, {165}},
        {"ring a", {{kRing, 0, kSymDead}, {0, 'a', 'a'}}, {134}},
        {"acute then a non-ASCII base", {{kAcute, 0, kSymDead}, {0, 0x00E4, 228}}, {wide | 0xB4, 132}},
        {"plain keys around", {{0, 'x', 'x'}, {kAcute, 0, kSymDead}, {0, 'e', 'e'}, {0, 'y', 'y'}}, {'x', 130, 'y'}},
    };
    for (const Case& c : cases) {
        // Both states are cleared per case, so no dead key is left pending from the case before.
        key_state_reset();
        ime_procedure_reset();
        for (const Key& k : c.keys) tap(k.symbol, k.character, k.dead);
        EXPECT_EQ(typed(), c.expected) << c.what;
        // Every sequence must end with no dead key waiting.
        EXPECT_EQ(input_method_state.dead_key_pending, 0u) << c.what;
    }
}

TEST_F(Ime, KeysWithoutCharacterWaitWithTheDeadKeyAndAreNotSeen) {
    ASSERT_EQ(InputMethod_Init(), 0);
    // The dead key's own press and release reach the hit ring as key codes, but typed() would drop
    // them.
    tap(kSymDead, 0, kAcute);
    ASSERT_EQ(all_hits(), (std::vector<int32_t>{100314, -100314}));  // the dead key itself, as a key
    // Shift for a capital: its press belongs to the dead key and is not seen.
    ime_window_procedure(key(ImeMessageKind::key_down, 304));
    EXPECT_EQ(input_method_state.key_down_while_dead_pending, 1u);
    EXPECT_EQ(input_method_state.dead_key_pending, 1u);
    // The symbol is 'e' and the character 'E', so the acute composes with the capital.
    tap('e', 'E');
    ime_window_procedure(key(ImeMessageKind::key_up, 304));
    EXPECT_EQ(typed(), (std::vector<int32_t>{144}));  // É
    // The modifier's release leaves it up in the key state, even though its press was never seen.
    EXPECT_EQ(key_is_down(kKeyCodeLeftShift), 0);
}

TEST_F(Ime, DeadKeysAreNotComposedWhileTheModuleIsDisabled) {
    ASSERT_EQ(InputMethod_Init(), 0);
    // With the module disabled, the dead key types nothing and 'e' comes through plain.
    input_method_state.enabled = 0;
    tap(kSymDead, 0, kAcute);
    tap('e', 'e');
    EXPECT_EQ(typed(), (std::vector<int32_t>{'e'}));
    EXPECT_EQ(input_method_state.dead_key_pending, 0u);
}

// ---------------------------------------------------------------------------------------
// Special keys and compositions
// ---------------------------------------------------------------------------------------

TEST_F(Ime, SpecialKeysKeepTheirCodes) {
    ASSERT_EQ(InputMethod_Init(), 0);
    struct Case { ImeSpecialKey key; std::vector<int32_t> hits; };
    // Each media key yields its code on the press and the negated code on the release; volume
    // yields nothing.
    const Case cases[] = {
        {ImeSpecialKey::next_track, {0x1900, -0x1900}},
        {ImeSpecialKey::previous_track, {0x1000, -0x1000}},
        {ImeSpecialKey::stop, {0x2400, -0x2400}},
        {ImeSpecialKey::play_pause, {0x2200, -0x2200}},
        {ImeSpecialKey::volume, {}},
    };
    for (const Case& c : cases) {
        ImeMessage m = key(ImeMessageKind::key_down, 0);
        m.special = c.key;
        // The procedure reports both messages as handled.
        EXPECT_TRUE(ime_window_procedure(m));
        m.kind = ImeMessageKind::key_up;
        EXPECT_TRUE(ime_window_procedure(m));
        EXPECT_EQ(all_hits(), c.hits) << static_cast<int>(c.key);
    }
    // Pause stops the program at its next statement.
    ImeMessage pause = key(ImeMessageKind::key_down, 19);
    pause.special = ImeSpecialKey::pause;
    ime_window_procedure(pause);
    // Pause sets only the paused bit of the suspend flags, checked by mask.
    EXPECT_EQ(error_state.suspend_flags.load() & kSuspendPaused, kSuspendPaused);
}

TEST_F(Ime, CompositionBecomesEventsAndItsKeysNeverReachTheProgram) {
    ASSERT_EQ(InputMethod_Init(), 0);
    start();
    // Starting a composition sets state 1.
    EXPECT_EQ(CompositionState.load(), 1);
    // Keys the input method hands back meanwhile are not the program's.
    tap('n', 'n');
    // Each composition change queues a CHANGE event: the first with cursor 4, the second with a
    // one-character clause at 0.
    change(u"\u306B\u307B\u3093\u3054", 4, 0, 0);
    change(u"\u65E5\u672C\u8A9E", 0, 0, 1);
    EXPECT_EQ(InputMethod_GetEventNumber(), 2);
    EXPECT_EQ(InputMethod_GetCurrentMessage(), 1);
    EXPECT_EQ(InputMethod_GetCurrentCursorPosition(), 4);
    InputMethod_MoveNextEvent();
    EXPECT_EQ(InputMethod_GetCurrentCompositionPosition(), 0);
    EXPECT_EQ(InputMethod_GetCurrentCompositionLength(), 1);
    // Both changes are consumed, so only what the end of the composition adds remains.
    InputMethod_MoveNextEvent();

    ImeMessage result = key(ImeMessageKind::result, 0);
    result.text = u"\u65E5\u672C\u8A9E";
    ime_window_procedure(result);
    ImeMessage end = key(ImeMessageKind::end_composition, 0);
    // With a result pending and Enter still held at the end, the state becomes 3 instead of 0.
    end.result_pending = true;
    end.ending_key_down = true;  // Enter, still held
    ime_window_procedure(end);
    EXPECT_EQ(CompositionState.load(), 3);
    EXPECT_EQ(InputMethod_GetEventNumber(), 1);  // the result; no empty change with it

    // The queued result is typed, and the queue empties.
    ime_loop_step();  // types the result, one press and release per character
    EXPECT_EQ(InputMethod_GetEventNumber(), 0);
    ime_window_procedure(key(ImeMessageKind::key_up, 13));  // Enter comes up
    // Enter's release ends state 3. The 'n' tapped during the composition never reaches the
    // program, as the final list shows.
    EXPECT_EQ(CompositionState.load(), 0);
    tap(13, 13);  // the next key is seen
    EXPECT_EQ(typed(), (std::vector<int32_t>{kKeyCodeUnicodeFlag | 0x65E5, kKeyCodeUnicodeFlag | 0x672C,
                                             kKeyCodeUnicodeFlag | 0x8A9E, 13}));
}

TEST_F(Ime, CompositionEndedWithoutResultClearsTheViewAndSwallowsOneKey) {
    ASSERT_EQ(InputMethod_Init(), 0);
    start();
    change(u"ab", 2, 0, 0);
    ImeMessage end = key(ImeMessageKind::end_composition, 0);
    end.ending_key_down = false;  // Escape went up before the end was reported
    // Ending without a result returns to state 0 at once. It queues a CHANGE with empty text after
    // the "ab" view, so two events wait.
    ime_window_procedure(end);
    EXPECT_EQ(CompositionState.load(), 0);
    ASSERT_EQ(InputMethod_GetEventNumber(), 2);
    InputMethod_MoveNextEvent();
    EXPECT_EQ(InputMethod_GetCurrentMessage(), 1);
    EXPECT_EQ(text_of(InputMethod_GetCurrentEditingString()), u"");
    // After this end the next key is typed normally.
    tap('x', 'x');
    EXPECT_EQ(typed(), (std::vector<int32_t>{'x'}));
}

TEST_F(Ime, ClauseAndCursorOutsideTheTextAreClamped) {
    ASSERT_EQ(InputMethod_Init(), 0);
    start();
    struct Case { int32_t cursor, start, length; int32_t want_cursor, want_start, want_length; };
    // The cases work on "abcd" (length 4). Cursor -3 becomes 0 and start -1 becomes 0, with length
    // 2 kept. Cursor 9 becomes 4, and length 50 from start 2 is cut to 2. Start 7 becomes 4 with
    // length 0. With length 0 there is no clause, so start 1 reads back as 0.
    const Case cases[] = {{-3, -1, 2, 0, 0, 2}, {9, 2, 50, 4, 2, 2}, {2, 7, 1, 2, 4, 0}, {0, 1, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        // Reset each case so that the current event is the one just posted.
        InputMethod_Reset();
        change(u"abcd", c.cursor, c.start, c.length);
        EXPECT_EQ(InputMethod_GetCurrentCursorPosition(), c.want_cursor);
        EXPECT_EQ(InputMethod_GetCurrentCompositionPosition(), c.want_start);
        EXPECT_EQ(InputMethod_GetCurrentCompositionLength(), c.want_length);
    }
}

TEST_F(Ime, OpenStatusAndLooseCharacters) {
    ASSERT_EQ(InputMethod_Init(), 0);
    ImeMessage open = key(ImeMessageKind::open_status, 0);
    // Opening queues ON (0) and closing queues OFF (3).
    open.open = true;
    ime_window_procedure(open);
    open.open = false;
    ime_window_procedure(open);
    EXPECT_EQ(InputMethod_GetCurrentMessage(), 0);
    InputMethod_MoveNextEvent();
    EXPECT_EQ(InputMethod_GetCurrentMessage(), 3);
    // A character committed outside a composition is typed at once.
    ime_window_procedure(key(ImeMessageKind::character, 0, 0x00E9));
    EXPECT_EQ(typed(), (std::vector<int32_t>{130}));
}

// ---------------------------------------------------------------------------------------
// Conversion and hostile input
// ---------------------------------------------------------------------------------------

TEST_F(Ime, TextConvertWidthTable) {
    struct Case {
        int32_t source_unit;
        std::vector<uint8_t> bytes;
        int32_t target_unit;
        std::vector<uint32_t> expected;  // units written before the terminator
    };
    // Source bytes are read little-endian, as 0x3D 0xD8 giving 0xD83D shows. A trailing odd byte
    // of 16-bit input is dropped, and 32-bit values narrowed to 16 bits keep their low half:
    // 0x0001F600 gives 0xF600. Unit 1 input maps through the code page.
    const Case cases[] = {
        {1, {0x82, 'A', 0xDB}, 16, {0xE9, 'A', 0x2588}},
        {1, {0x82, 'A'}, 32, {0xE9, 'A'}},
        {16, {0x3D, 0xD8, 0x00, 0xDE}, 32, {0xD83D, 0xDE00}},  // surrogates are not combined
        {16, {'a', 0, 'b'}, 16, {'a'}},                        // a half unit is dropped
        {32, {0x00, 0xF6, 0x01, 0x00}, 16, {0xF600}},          // wider values are cut to 16 bits
        {32, {0x41, 0, 0, 0}, 32, {0x41}},
        {16, {}, 32, {}},
    };
    for (const Case& c : cases) {
        // The buffers are prefilled with markers and have two units to spare, so the 0 terminator
        // after the last unit can be seen.
        std::vector<uint32_t> out32(c.bytes.size() + 2, 0xDEADBEEF);
        std::vector<uint16_t> out16(c.bytes.size() + 2, 0xBEEF);
        void* target = c.target_unit == 32 ? static_cast<void*>(out32.data()) : static_cast<void*>(out16.data());
        const int32_t written = text_convert_width(c.source_unit, c.bytes.data(),
                                                   static_cast<int32_t>(c.bytes.size()), c.target_unit, target);
        // The return value counts bytes written without the terminator: three 16-bit units give 6.
        EXPECT_EQ(written, static_cast<int32_t>(c.expected.size()) * c.target_unit / 8);
        for (size_t i = 0; i <= c.expected.size(); ++i) {
            const uint32_t want = i < c.expected.size() ? c.expected[i] : 0;  // then the terminator
            const uint32_t got = c.target_unit == 32 ? out32[i] : out16[i];
            EXPECT_EQ(got, want) << "unit " << i;
        }
    }
    uint16_t sink[4];
    // Unit widths 8 and 24 are not accepted, and the call returns 0.
    EXPECT_EQ(text_convert_width(8, "ab", 2, 16, sink), 0);
    EXPECT_EQ(text_convert_width(16, u"ab", 4, 24, sink), 0);
}

TEST_F(Ime, FloodsOfEventsStayBounded) {
    ASSERT_EQ(InputMethod_Init(), 0);
    // From the window: past the soft limit a new view replaces the newest queued one.
    start();
    // 10000 views cycle through the letters. The queue stops growing at the soft limit, and the
    // oldest view, "viewa", is kept.
    for (int i = 0; i < 10000; ++i) change(u"view" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)), 1, 0, 0);
    EXPECT_EQ(InputMethod_GetEventNumber(), kImeQueueSoftLimit);
    const uint16_t* oldest = InputMethod_GetCurrentEditingString();
    EXPECT_EQ(text_of(oldest), u"viewa");
    while (InputMethod_GetEventNumber() > 1) InputMethod_MoveNextEvent();
    // The last view is i = 9999. Since 9999 % 26 = 15, that is 'p', giving "viewp".
    EXPECT_EQ(text_of(InputMethod_GetCurrentEditingString()), u"view" + std::u16string(1, u'a' + 9999 % 26));
    InputMethod_Reset();

    // Through the exported call: a hard limit, reported as an allocation failure.
    int refused = 0;
    // Through InputMethod_PostEvent the hard limit refuses each post beyond it with 2 and the
    // allocation text, so exactly 100 of the extra posts fail.
    for (int i = 0; i < kImeQueueHardLimit + 100; ++i) {
        if (InputMethod_PostEvent(INPUT_METHOD_MESSAGE_ON, nullptr, 0, 0, 0) == 2) ++refused;
    }
    EXPECT_EQ(refused, 100);
    EXPECT_STREQ(SDL_GetError(), "Allocate memory failed");
    EXPECT_EQ(InputMethod_GetEventNumber(), kImeQueueHardLimit);
    InputMethod_Reset();
    EXPECT_EQ(InputMethod_GetEventNumber(), 0);
}

TEST_F(Ime, HugeAndMalformedResultsAreTypedWithoutHarm) {
    ASSERT_EQ(InputMethod_Init(), 0);
    // A 10000-unit result with lone surrogates at 5 and at the end is typed unit by unit as wide
    // characters.
    std::u16string huge(10000, u'a');
    huge[5] = 0xD800;     // lone high surrogate
    huge[9999] = 0xDC00;  // lone low surrogate at the end
    ASSERT_EQ(InputMethod_PostEvent(INPUT_METHOD_MESSAGE_RESULT, u16(huge), 0, 0, 0), 0);
    ime_loop_step();
    EXPECT_EQ(InputMethod_GetEventNumber(), 0);
    const std::vector<int32_t> hits = typed();
    // The key-hit ring keeps its newest 8191 records: presses and releases of the tail.
    ASSERT_FALSE(hits.empty());
    // The last hit is the lone low surrogate, typed as a wide character.
    EXPECT_EQ(hits.back(), kKeyCodeUnicodeFlag | 0xDC00);
    // The ring holds at most 8191 records, so the head of the text is lost.
    EXPECT_LE(hits.size(), 8191u);
}

}  // namespace

namespace {

TEST_F(Ime, WindowBackEndIsUnavailableWithoutAWindow) {
    // Without a window, the window back-end reports itself unavailable, and InitFromOther refuses
    // it with 11. Its name query still answers.
    const InputMethodBootstrap& window = ime_window_bootstrap();
    EXPECT_EQ(window.available(), 0);
    EXPECT_EQ(InputMethod_InitFromOther(window), 11);
    EXPECT_STREQ(SDL_GetError(), "Bootstrap is invalid");
    EXPECT_EQ(text_of(window.name()), u"\"\" on XIM");
}

}  // namespace
