// libFuzzer entry: each input is one run of string functions and PRINT USING statements.
#include <cstddef>
#include <cstdint>

#include "string_fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    string_fuzz::run_one(data, size);
    return 0;
}
