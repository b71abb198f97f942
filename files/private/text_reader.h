// The character reader of text input: one statement's reads of a file opened FOR INPUT.
// It reads through the record's read-ahead, which holds only bytes no other opener had
// locked when they were read, and the file's position moves by exactly the characters
// consumed, so a statement leaves the file as reading it byte by byte would.
#pragma once

#include <cstdint>

inline constexpr int32_t kTextEnd = -1;     // the real end, a short read, or byte 26
inline constexpr int32_t kTextFailed = -2;  // a read failed and its error was raised

class TextReader {
public:
    explicit TextReader(int32_t record_index);
    // The next character, kTextEnd or kTextFailed. Byte 26 stays unread and is the end.
    int32_t read_char();
    // Puts the character just read back (only after read_char gave a character).
    void unread();
    // Consumes the partner of the CR or LF just read (CR LF, LF CR); on a serial port it
    // waits no longer than the partner takes to arrive.
    void skip_line_end(int32_t ending);
    // Writes the position and the end-of-file flag back into the file record.
    void commit();

private:
    bool refill();

    int32_t r_;
    bool serial_;
    const uint8_t* data_ = nullptr;  // the read-ahead from base_ on (disk files)
    int64_t base_;                   // file offset of data_[0]
    int32_t filled_ = 0;
    int32_t index_ = 0;
    bool eof_flag_;
    bool read_anything_ = false;
    bool partner_check_ = false;  // serial ports: looking for a line end's partner
    uint8_t serial_byte_[1] = {};
};

// The reader's steps the text statements are built from: the next character; after a CR
// or LF, its partner (CR LF, LF CR) consumed; after the character that ended a number,
// everything up to the next item.
int32_t file_read_char(TextReader& reader);
void file_skip_line_end(TextReader& reader, int32_t ending);
void file_skip_separator(TextReader& reader, int32_t ending);

// True when text input on the record is at its end: the end of the file, or the end
// mark 26 at the position. A stream that cannot seek is asked for its next bytes.
bool file_text_at_end(int32_t record_index);
