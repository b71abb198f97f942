// Sound files made at test time: WAV tones written here, OGG, MP3 and FLAC made with sox.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// A private folder for one test binary's files, removed at exit.
inline const std::string& sound_test_folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/sound_files_XXXXXX";
        const char* made = mkdtemp(pattern);
        std::string path = made != nullptr ? made : "/tmp";
        static std::string cleanup;
        cleanup = "rm -rf '" + path + "'";
        std::atexit([] { [[maybe_unused]] int rc = std::system(cleanup.c_str()); });
        return path;
    }();
    return folder;
}

inline std::string sound_test_path(const std::string& name) { return sound_test_folder() + "/" + name; }

inline void put_le(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The 44-byte header of a PCM WAV file with data_bytes of samples.
inline std::vector<uint8_t> wav_header(uint32_t rate, uint16_t channels, uint32_t data_bytes) {
    std::vector<uint8_t> out;
    const char* riff = "RIFF";
    out.insert(out.end(), riff, riff + 4);
    put_le(out, 36 + data_bytes, 4);
    const char* wave = "WAVEfmt ";
    out.insert(out.end(), wave, wave + 8);
    put_le(out, 16, 4);
    put_le(out, 1, 2);  // PCM
    put_le(out, channels, 2);
    put_le(out, rate, 4);
    put_le(out, rate * channels * 2, 4);
    put_le(out, channels * 2u, 2);
    put_le(out, 16, 2);
    const char* data = "data";
    out.insert(out.end(), data, data + 4);
    put_le(out, data_bytes, 4);
    return out;
}

// A sine of frequency_hz for seconds at amplitude 0..1 as 16-bit PCM.
inline std::vector<uint8_t> wav_tone(double frequency_hz, double seconds, uint32_t rate = 22050,
                                     uint16_t channels = 2, double amplitude = 0.5) {
    const auto frames = static_cast<uint32_t>(seconds * rate);
    std::vector<uint8_t> out = wav_header(rate, channels, frames * channels * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto s = static_cast<int16_t>(std::lround(amplitude * 32767 * std::sin(2 * M_PI * frequency_hz * i / rate)));
        for (uint16_t c = 0; c < channels; ++c) put_le(out, static_cast<uint16_t>(s), 2);
    }
    return out;
}

inline std::string write_test_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = sound_test_path(name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file != nullptr) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    return path;
}

// Runs sox to make a file (effects such as "synth 0.5 sine 880"); "" when sox failed.
inline std::string sox_file(const std::string& name, const std::string& format_and_effects) {
    const std::string path = sound_test_path(name);
    const std::string command = "sox -n " + format_and_effects.substr(0, format_and_effects.find('|')) + " '" + path +
                                "' " + format_and_effects.substr(format_and_effects.find('|') + 1) + " 2>/dev/null";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

// A four-channel module ("M.K.") of one pattern that plays a looped square-wave sample.
inline std::vector<uint8_t> mod_tune() {
    std::vector<uint8_t> out(20, 0);  // title
    for (int sample = 0; sample < 31; ++sample) {
        std::vector<uint8_t> header(30, 0);
        if (sample == 0) {
            header[23] = 16;  // length in words (big-endian)
            header[25] = 64;  // volume
            header[29] = 16;  // loop length in words: the whole sample repeats
        }
        out.insert(out.end(), header.begin(), header.end());
    }
    out.push_back(1);    // one position in the song
    out.push_back(127);
    out.resize(out.size() + 128, 0);  // position 0 plays pattern 0
    const char* tag = "M.K.";
    out.insert(out.end(), tag, tag + 4);
    std::vector<uint8_t> pattern(64 * 4 * 4, 0);
    const uint16_t period = 428;  // C of octave 2
    pattern[0] = static_cast<uint8_t>(period >> 8);
    pattern[1] = static_cast<uint8_t>(period & 0xFF);
    pattern[2] = 1 << 4;  // sample 1
    out.insert(out.end(), pattern.begin(), pattern.end());
    for (int i = 0; i < 32; ++i) out.push_back(static_cast<uint8_t>(i < 16 ? 100 : -100));
    return out;
}
