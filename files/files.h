// Numbered files: the file table, OPEN/CLOSE, record and byte input and output, SEEK, LOC,
// LOF, EOF, LOCK, sequential text (PRINT #, LINE INPUT #, INPUT #) and the system layer
// under them, serial ports opened by "COMn:" names, and the statements that act on files
// by name (KILL, NAME, CHDIR, MKDIR, RMDIR). What a statement wrote is in the file when
// the next statement starts: PRINT # gathers its items and writes them at the end of
// the statement; nothing written is held longer. Text input reads ahead and keeps what
// it has not consumed, until this process writes to the file.
#pragma once

#include <cstddef>
#include <cstdint>

struct BasicString;

// ---------------------------------------------------------------------------------------
// Serial port names
// ---------------------------------------------------------------------------------------

// Parity letters of a serial option string.
enum class SerialParity : uint8_t { none = 0, even = 1, odd = 2, space = 3, mark = 4, pe = 5 };

// The settings a "COMn:options" name yields.
struct SerialSettings {
    uint8_t port;        // 1 ... 255 (0 = disk file)
    uint32_t baud;
    SerialParity parity;
    uint8_t data_bits;   // 5 ... 8
    uint8_t stop_bits;   // 10 (1), 15 (1.5), 20 (2)
    uint8_t text_mode;   // 0 BIN, 1 ASC
    uint8_t line_feed;   // LF, kept only with ASC
    uint8_t no_rts;      // RS
    uint32_t cd_ms;
    uint32_t cs_ms;      // write timeout
    uint32_t ds_ms;      // read timeout
    uint32_t op_ms;
};

enum class SerialNameKind { disk_file, bad_name, port };

// Recognises a serial device name (without a terminating zero byte) and parses its
// options. port: settings holds every field, defaults filled in; bad_name: a "COM"
// name with a bad port number or bad options; disk_file: an ordinary file name.
SerialNameKind file_serial_parse(const uint8_t* name, size_t length, SerialSettings* settings);

// ---------------------------------------------------------------------------------------
// Records and tables
// ---------------------------------------------------------------------------------------

// What a record stands for. The open path and every transfer switch on it, so another
// kind of device (serial ports) joins by adding a kind and its cases.
enum class FileDevice : uint8_t { disk, serial };

// Modes as stored in a record (APPEND is kept as OUTPUT once opened).
inline constexpr uint8_t kFileModeRandom = 1;
inline constexpr uint8_t kFileModeBinary = 2;
inline constexpr uint8_t kFileModeInput = 3;
inline constexpr uint8_t kFileModeOutput = 4;
// The mode argument of OPEN also knows APPEND.
inline constexpr int32_t kFileOpenAppend = 5;

// ACCESS clause of OPEN.
inline constexpr int32_t kFileAccessDefault = 0;
inline constexpr int32_t kFileAccessRead = 1;
inline constexpr int32_t kFileAccessWrite = 2;
inline constexpr int32_t kFileAccessReadWrite = 3;
// LOCK clause of OPEN.
inline constexpr int32_t kFileLockDefault = 0;
inline constexpr int32_t kFileLockShared = 1;
inline constexpr int32_t kFileLockRead = 2;       // LOCK READ: others may not read
inline constexpr int32_t kFileLockWrite = 3;      // LOCK WRITE: others may not write
inline constexpr int32_t kFileLockReadWrite = 4;  // LOCK READ WRITE

inline constexpr int64_t kFileDefaultRecordLength = 128;

// One open file behind a BASIC file number.
struct FileRecord {
    uint8_t in_use;
    uint8_t readable;
    uint8_t writable;
    uint8_t deny_read;
    uint8_t deny_write;
    int64_t position;        // next byte read or written, from 0
    uint8_t end_of_file;     // the last read came up short, or text input met byte 26
    int32_t file_number;     // 0 = none
    uint8_t mode;            // kFileMode*
    int64_t record_length;   // RANDOM only
    int64_t print_column;    // column of the next character PRINT # writes; 1 after OPEN
    FileDevice device;
    SerialSettings serial;           // serial ports: the settings of the name
    uint8_t serial_pending_count;    // serial ports: bytes text input read ahead and gave back
    uint8_t serial_pending[4];
};

// Number of file records in the table (in use or released).
int32_t file_record_count();
// The record at an index below file_record_count().
FileRecord& file_record(int32_t index);
// The record index bound to a file number, or -1. Never allocates.
int32_t file_number_record(int32_t n);

// ---------------------------------------------------------------------------------------
// System layer: record index in, codes out
// ---------------------------------------------------------------------------------------

// Result codes (0 or a record index is success).
inline constexpr int64_t kFileOsShortWrite = -1;
inline constexpr int64_t kFileOsNotInUse = -2;
inline constexpr int64_t kFileOsNoAccess = -3;       // not readable/writable, or position/size failed
inline constexpr int64_t kFileOsNegative = -4;
inline constexpr int64_t kFileOsOpenFailed = -5;
inline constexpr int64_t kFileOsPathNotFound = -6;
inline constexpr int64_t kFileOsPermission = -7;     // access denied, write protect, lock/sharing violation
inline constexpr int64_t kFileOsDevice = -8;         // not ready, invalid drive
inline constexpr int64_t kFileOsIo = -9;             // too many files, read/write faults, other transfer failures
inline constexpr int64_t kFileOsShortRead = -10;
inline constexpr int64_t kFileOsBadName = -11;       // a name that cannot name a file or device
inline constexpr int64_t kFileOsTooLarge = -12;      // beyond the largest file allowed (ulimit -f)

// Creation kinds of file_os_open.
inline constexpr int32_t kFileMustExist = 0;
inline constexpr int32_t kFileCreate = 1;
inline constexpr int32_t kFileCreateEmpty = 2;
inline constexpr int32_t kFileCreateAnyAccess = 3;   // read+write, else read-only, else write-only

// access and deny: bit 0 read, bit 1 write.
int64_t file_os_open(const BasicString* name, uint32_t access, uint32_t deny, int32_t kind);
int64_t file_os_close(int32_t r);
int64_t file_os_seek(int32_t r, int64_t offset);
int64_t file_os_tell(int32_t r);
// offset -1 = the current position. The bytes actually read are file_os_last_read_count.
int64_t file_os_read(int32_t r, int64_t offset, void* buffer, int64_t count);
int64_t file_os_write(int32_t r, int64_t offset, const void* data, int64_t count);
int64_t file_os_size(int32_t r);
// last -1 = through the largest offset.
int64_t file_os_lock(int32_t r, int64_t first, int64_t last);
int64_t file_os_unlock(int32_t r, int64_t first, int64_t last);
extern int64_t file_os_last_read_count;

// The layer's code for a system (Windows-numbered) error after an open, and after a
// read or write. Shared by every statement that meets the system's file errors.
int64_t file_os_open_code(uint32_t windows_error);
int64_t file_os_transfer_code(uint32_t windows_error);

// The record whose PRINT # output is gathered and not yet written, or -1.
extern int32_t file_output_waiting;
// Writes the gathered PRINT # output (an error it meets is raised).
void file_flush_output();
// The end of every statement: what a completed PRINT # wrote is in the file before the
// next statement starts.
inline void file_statement_end() {
    if (file_output_waiting >= 0) file_flush_output();
}

// The BASIC error for a code after a read, write, seek, size or lock:
// -2 -> 258, -3 -> 54, -4 -> 5, -7 -> 70, -12 -> 61 (disk full), anything else -> 75.
int32_t file_error_for_code(int64_t code);

// ---------------------------------------------------------------------------------------
// Statements (file number in, errors raised)
// ---------------------------------------------------------------------------------------

// OPEN name FOR mode [ACCESS a] [LOCK l] AS #n [LEN = length]. mode 0..5 (0 = RANDOM).
void file_open(const BasicString* name, int32_t mode, int32_t access, int32_t lock, int32_t n, int64_t length,
               int32_t length_given);
// OPEN "m", #n, name [, length].
void file_open_short(const BasicString* m, int32_t n, const BasicString* name, int64_t length, int32_t length_given);
// CLOSE #n (a number that is not open is ignored).
void file_close(int32_t n);
// CLOSE without numbers: every network connection, then every file.
void file_close_all();
// Closes everything whatever error is pending: END and every shutdown path.
void file_close_all_at_exit();
int32_t file_free_number();

// GET/PUT of a fixed-size variable (a span of memory).
void file_get(int32_t n, int64_t position, int32_t position_given, void* data, int64_t length);
void file_put(int32_t n, int64_t position, int32_t position_given, const void* data, int64_t length);
// GET/PUT of a variable-length string.
void file_get_string(int32_t n, int64_t position, int32_t position_given, BasicString* target);
void file_put_string(int32_t n, int64_t position, int32_t position_given, const BasicString* value);

void file_seek(int32_t n, int64_t position);
int64_t file_seek_position(int32_t n);
int64_t file_loc(int32_t n);
int64_t file_lof(int32_t n);
int32_t file_eof(int32_t n);
void file_lock(int32_t n, int64_t first, int32_t first_given, int64_t last, int32_t last_given);
void file_unlock(int32_t n, int64_t first, int32_t first_given, int64_t last, int32_t last_given);
// INPUT$(count, #n): a new temporary string.
BasicString* file_input_chars(int64_t count, int32_t n);
// Byte transfers at a 0-based offset (-1 = current); the hand-over reader uses them.
void file_read_bytes(int32_t n, int64_t offset, void* buffer, int64_t count);
void file_write_bytes(int32_t n, int64_t offset, const void* data, int64_t count);

// ---------------------------------------------------------------------------------------
// Sequential text
// ---------------------------------------------------------------------------------------

// PRINT #n, one item: the text, then a space (space_after), then spaces to the next
// print zone (zone), then CR LF (new_line).
void file_print(int32_t n, const BasicString* text, int32_t space_after, int32_t zone, int32_t new_line);
// The same for plain bytes: the entry for producers of formatted text (PRINT # USING
// writes each piece it formats through here with the flags 0, 0, 0).
void file_print_bytes(int32_t n, const uint8_t* text, int64_t length, int32_t space_after, int32_t zone,
                      int32_t new_line);
// One piece of formatted text for PRINT # USING: the text, then CR LF when end_line is 1.
// Its shape is the formatted-output sink's, so it can be installed as that sink.
void file_print_formatted(int32_t n, const BasicString* text, int32_t end_line);
void file_line_input(int32_t n, BasicString* target);
void file_input_string(int32_t n, BasicString* target);
// INPUT # into a numeric variable of the given INPUT type word. The caller stores the
// value only when no error is pending.
long double file_input_number(int32_t n, uint32_t type_word);
int64_t file_input_int64(int32_t n);
uint64_t file_input_uint64(int32_t n);

// ---------------------------------------------------------------------------------------
// Network connections (negative file numbers)
// ---------------------------------------------------------------------------------------

// Every statement hands a negative file number to these, installed by the network side.
// While a hook is missing, the number is a bad file number (CLOSE ignores it).
struct FileNetworkHooks {
    void (*close)(int32_t n);
    void (*close_all)();
    void (*get)(int32_t n, void* data, int64_t length);
    void (*put)(int32_t n, const void* data, int64_t length);
    void (*get_string)(int32_t n, BasicString* target);
    void (*put_string)(int32_t n, const BasicString* value);
    int32_t (*eof)(int32_t n);
    void (*print)(int32_t n, const uint8_t* text, int64_t length, int32_t space_after, int32_t zone, int32_t new_line);
    void (*line_input)(int32_t n, BasicString* target);
    void (*input_string)(int32_t n, BasicString* target);
    long double (*input_number)(int32_t n, uint32_t type_word);
};
extern FileNetworkHooks file_network_hooks;

// ---------------------------------------------------------------------------------------
// Chaining hand-over
// ---------------------------------------------------------------------------------------

// Reads the hand-over file a chaining program named at the end of the command line and
// restores the screen state and working directory it holds, then shortens the command
// line. A truncated or malformed file raises error 62 and changes nothing else.
void file_chain_receive();

// ---------------------------------------------------------------------------------------
// File-system statements
// ---------------------------------------------------------------------------------------

// File-system statements. Each does nothing while an error is pending and reports a
// failure with error_raise. Names are DOS-style paths (see platform_host_path).
void file_kill(const BasicString* pattern);                       // KILL pattern
void file_rename(const BasicString* old_name, const BasicString* new_name);  // NAME old AS new
void file_chdir(const BasicString* path);                         // CHDIR path
void file_mkdir(const BasicString* path);                         // MKDIR path
void file_rmdir(const BasicString* path);                         // RMDIR path
