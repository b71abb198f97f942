// libFuzzer entry for serial device names: every input is a disk file name, a bad name,
// or a port whose settings all lie inside their ranges.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "files/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SerialSettings s{};
    if (file_serial_parse(data, size, &s) != SerialNameKind::port) return 0;
    const bool sound = s.port >= 1 && s.baud > 0 && static_cast<int>(s.parity) <= 5 && s.data_bits >= 5 &&
                       s.data_bits <= 8 && (s.stop_bits == 10 || s.stop_bits == 15 || s.stop_bits == 20) &&
                       s.cd_ms <= 65535 && s.cs_ms <= 65535 && s.ds_ms <= 65535 && s.op_ms <= 65535 &&
                       (s.line_feed == 0 || s.text_mode == 1);
    if (!sound) {
        std::fprintf(stderr, "settings out of range for %.*s\n", static_cast<int>(size), reinterpret_cast<const char*>(data));
        std::abort();
    }
    return 0;
}
