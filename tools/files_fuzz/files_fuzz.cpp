// libFuzzer entry: each input is one text file read through INPUT #, one DATA buffer
// read through READ, or one hand-over file.
#include <cstddef>
#include <cstdint>

#include "files_fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    files_fuzz::run_one(data, size);
    return 0;
}
