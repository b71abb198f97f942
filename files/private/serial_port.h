// Serial ports behind file records: opening the line a "COMn:" name gives, reads with
// the DS timeout, writes with the CS timeout, the input queue, and the few bytes text
// input reads ahead and gives back.
#pragma once

#include <cstdint>

#include "files/files.h"

// True when record r is a serial port.
bool file_is_serial(int32_t r);

// Opens and sets up the line of record r (its serial settings filled in) for the record's
// access. 0, or kFileOsDevice for any failure (nothing is left open).
int64_t file_serial_open(int32_t r);
void file_serial_close(int32_t r);

// Reads up to count bytes: those given back first, then from the line, waiting at most
// the DS timeout for all of them (not at all when no_wait). The bytes read, or a code.
int64_t file_serial_read(int32_t r, uint8_t* buffer, int64_t count, bool no_wait);

// Writes count bytes within the CS timeout (CS 0: no limit). The bytes written, or a code.
int64_t file_serial_write(int32_t r, const void* data, int64_t count);

// Bytes waiting to be read (given back ones included); 0 when the line cannot tell.
int64_t file_serial_waiting(int32_t r);

// Puts bytes read ahead back in front of the input (at most a few).
void file_serial_give_back(int32_t r, const uint8_t* bytes, int32_t count);
