// libFuzzer entry: each input is one received byte stream, cut into pieces, read by a
// connection until the peer is gone.
#include <cstddef>
#include <cstdint>

#include "net_fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    net_fuzz::run_one(data, size);
    return 0;
}
