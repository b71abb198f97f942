// The window's keyboard on X: key symbols as the runtime names them, the keys routed to
// fixed codes and the accents of dead keys.
#include <gtest/gtest.h>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include "platform/platform.h"

namespace {

// Each X key symbol turns into the runtime's key number. Letters fold to one code, so XK_A gives
// the same 97 as XK_a. Keypad navigation symbols share the number of the digit or decimal key they
// sit on. Dead acute and the compose key both give 314. Symbols with no entry, such as Cyrillic
// letters or media keys, give 0.
TEST(WindowInput, KeySymbolsFollowTheRuntimesNames) {
    struct Case { uint32_t keysym; int32_t symbol; };
    const Case cases[] = {
        {XK_a, 97},           {XK_A, 97},            {XK_1, 49},           {XK_space, 32},
        {XK_adiaeresis, 228}, {XK_ssharp, 223},      {XK_eacute, 233},     {XK_BackSpace, 8},
        {XK_Tab, 9},          {XK_Return, 13},       {XK_Escape, 27},      {XK_Delete, 127},
        {XK_KP_0, 256},       {XK_KP_9, 265},        {XK_KP_Insert, 256},  {XK_KP_Home, 263},
        {XK_KP_Decimal, 266}, {XK_KP_Delete, 266},   {XK_KP_Divide, 267},  {XK_KP_Enter, 271},
        {XK_Up, 273},         {XK_Left, 276},        {XK_Home, 278},       {XK_Next, 281},
        {XK_F1, 282},         {XK_F12, 293},         {XK_F13, 294},        {XK_Num_Lock, 300},
        {XK_Caps_Lock, 301},  {XK_Scroll_Lock, 302}, {XK_Shift_R, 303},    {XK_Shift_L, 304},
        {XK_Control_L, 306},  {XK_Alt_R, 307},       {XK_Alt_L, 308},      {XK_ISO_Level3_Shift, 313},
        {XK_dead_acute, 314}, {XK_Multi_key, 314},   {XK_Pause, 19},       {XK_Break, 318},
        {XK_EuroSign, 321},   {XK_Cyrillic_a, 0},    {XF86XK_AudioNext, 0},
    };
    // The key symbol is streamed in hex so that a failing row can be found in the table.
    for (const Case& c : cases) EXPECT_EQ(platform_sdl_symbol_of_keysym(c.keysym), c.symbol) << std::hex << c.keysym;
}

// Media keys and a few control keys go to fixed special keys; any other symbol, such as a plain
// letter, gives none.
TEST(WindowInput, SpecialKeysAndDeadAccents) {
    EXPECT_EQ(platform_special_key_of_keysym(XK_Cancel), PlatformSpecialKey::cancel);
    EXPECT_EQ(platform_special_key_of_keysym(XK_Pause), PlatformSpecialKey::pause);
    EXPECT_EQ(platform_special_key_of_keysym(XF86XK_AudioMute), PlatformSpecialKey::volume);
    EXPECT_EQ(platform_special_key_of_keysym(XF86XK_AudioNext), PlatformSpecialKey::next_track);
    EXPECT_EQ(platform_special_key_of_keysym(XF86XK_AudioPrev), PlatformSpecialKey::previous_track);
    EXPECT_EQ(platform_special_key_of_keysym(XF86XK_AudioStop), PlatformSpecialKey::stop);
    EXPECT_EQ(platform_special_key_of_keysym(XF86XK_AudioPlay), PlatformSpecialKey::play_pause);
    EXPECT_EQ(platform_special_key_of_keysym(XK_a), PlatformSpecialKey::none);

    // The accent is the code of the spacing character that a dead key puts on the next letter.
    // Plain, non-dead symbols such as XK_acute give 0 even though they carry the same mark.
    struct Dead { uint32_t keysym; uint16_t accent; };
    const Dead dead[] = {{XK_dead_grave, 0x60},  {XK_dead_acute, 0xB4},     {XK_dead_circumflex, 0x5E},
                         {XK_dead_tilde, 0x7E},  {XK_dead_diaeresis, 0xA8}, {XK_dead_abovering, 0x2DA},
                         {XK_dead_cedilla, 0xB8}, {XK_acute, 0},           {XK_asciicircum, 0}};
    for (const Dead& d : dead) EXPECT_EQ(platform_dead_character_of_keysym(d.keysym), d.accent) << std::hex << d.keysym;
}

}  // namespace
