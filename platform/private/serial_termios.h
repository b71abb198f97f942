// The termios settings a serial configuration asks for (internal to the serial layer,
// open to tests: a pty keeps only some of them, so they are checked here as built).
#pragma once

#include <termios.h>

#include "platform/platform.h"

// Turns current into the raw line the configuration describes. False when the baud rate
// has no termios speed.
bool platform_serial_make_termios(const termios& current, const PlatformSerialConfig& config, termios* out);
