// libFuzzer entry for sound_open's requirement words: the input is the requirement string
// for a small WAV file made at start. Every string must open the file (as a sample handle
// or the stream, or 0 for "SETPOS") or raise error 5, and leave no handle open.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "errors/errors.h"
#include "sound/private/sound_private.h"
#include "sound/sound.h"
#include "strings/strings.h"

namespace {

std::string make_wav() {
    const std::string path = "/tmp/fuzz_sound_open_" + std::to_string(getpid()) + ".wav";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const uint8_t header[44] = {'R', 'I', 'F', 'F', 36 + 64, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                16, 0, 0, 0, 1, 0, 2, 0, 0x22, 0x56, 0, 0, 0x88, 0x58, 1, 0, 4, 0, 16, 0,
                                'd', 'a', 't', 'a', 64, 0, 0, 0};
    std::fwrite(header, 1, sizeof header, f);
    for (int i = 0; i < 64; ++i) std::fputc(i * 3, f);
    std::fclose(f);
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string wav = [] {
        sound_init();
        return make_wav();
    }();
    BasicString name{};
    name.text = reinterpret_cast<uint8_t*>(const_cast<char*>(wav.data()));
    name.length = static_cast<int32_t>(wav.size());
    BasicString words{};
    words.text = const_cast<uint8_t*>(data);
    words.length = static_cast<int32_t>(size);
    error_state.error_number = 0;
    const uint32_t handle = sound_open(&name, &words);
    if (error_state.error_number != 0 && (error_state.error_number != 5 || handle != 0)) {
        std::fprintf(stderr, "sound_open raised error %u with handle %u\n", error_state.error_number, handle);
        std::abort();
    }
    error_state.error_number = 0;
    sound_reset_for_tests();  // closes whatever was opened
    return 0;
}
