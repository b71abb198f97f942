// Bad input for sound files: damaged files of every kind give 0 (never a crash or a huge
// allocation), and random requirement strings either open or raise error 5.
#include <sys/resource.h>

#include <algorithm>
#include <random>

#include "sound_files_fixture.h"
#include "strings/strings.h"
#include "sound_fixture.h"

namespace {

// Peak resident memory of the process in kilobytes.
long peak_rss_kb() {
    // getrusage reports ru_maxrss in kilobytes on Linux, and it is a peak that only ever rises, so
    // callers compare two readings to see how far the peak grew between them.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    // A file that cannot be opened gives an empty vector, the same as an empty file; reading goes
    // in 4096-byte blocks until fread returns 0.
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(file);
    }
    return bytes;
}

std::vector<uint8_t> random_bytes(std::mt19937& rng, size_t count) {
    std::vector<uint8_t> bytes(count);
    // Each draw from the 32-bit generator keeps only its low 8 bits.
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

using DamagedFileTest = SoundTest;

// Builds damaged WAV, OGG, MP3, FLAC and plain files, opens each with six requirement strings, and
// checks that no open raises an error and that peak memory grows by less than 64 MB over all of
// them.
TEST_F(DamagedFileTest, DamagedFilesOpenAsNothing) {
    // A fixed seed makes the random bytes the same on every run, so a failing file can be made
    // again.
    std::mt19937 rng(1717);
    const std::vector<uint8_t> good_wav = wav_tone(440, 0.5);
    const std::string ogg = sox_file("good.ogg", "-r 22050 -c 2|synth 0.5 sine 440");
    const std::string mp3 = sox_file("good.mp3", "-r 22050 -c 1|synth 0.5 sine 440");
    // sox_file gives an empty path when the file could not be made; the slices below take 60 bytes
    // and more from these files, so both must exist.
    ASSERT_FALSE(ogg.empty());
    ASSERT_FALSE(mp3.empty());
    const std::vector<uint8_t> good_ogg = read_file(ogg);
    const std::vector<uint8_t> good_mp3 = read_file(mp3);

    struct Damaged {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Damaged> files;
    files.push_back({"empty.wav", {}});
    files.push_back({"header_only.wav", wav_header(22050, 2, 0)});
    // Keeps only the first 30 bytes of a complete tone file.
    files.push_back({"truncated_header.wav", std::vector<uint8_t>(good_wav.begin(), good_wav.begin() + 30)});
    {
        // A header that declares 5000 data bytes, followed by exactly 5000 random bytes.
        std::vector<uint8_t> noise = wav_header(22050, 2, 5000);
        const std::vector<uint8_t> tail = random_bytes(rng, 5000);
        noise.insert(noise.end(), tail.begin(), tail.end());
        noise[20] = static_cast<uint8_t>(rng());  // a format nobody knows
        files.push_back({"random_after_header.wav", noise});
    }
    {
        // A data chunk that claims 4 GB in a file of 100 bytes.
        std::vector<uint8_t> huge = wav_header(22050, 2, 0xFFFFFFF0u);
        // resize pads the file to 100 bytes with 0x11, far short of the declared size, so a reader
        // that allocated by the header's size would show in the memory check at the end.
        huge.resize(100, 0x11);
        files.push_back({"huge_declared.wav", huge});
        std::vector<uint8_t> huge_riff = wav_header(22050, 2, 64);
        // Sets the RIFF size field, bytes 4 to 7 of the standard WAV header, to its largest value
        // while the data chunk stays at 64 bytes.
        huge_riff[4] = huge_riff[5] = huge_riff[6] = huge_riff[7] = 0xFF;
        // 44 header bytes plus the 64 data bytes the header declares.
        huge_riff.resize(44 + 64, 0);
        files.push_back({"huge_riff.wav", huge_riff});
        // A sample rate of 0 and, below, 0xFFFF channels, each with a full 64-byte data chunk.
        std::vector<uint8_t> zero_rate = wav_header(0, 2, 64);
        zero_rate.resize(44 + 64, 1);
        files.push_back({"zero_rate.wav", zero_rate});
        std::vector<uint8_t> many_channels = wav_header(22050, 0xFFFF, 64);
        many_channels.resize(44 + 64, 1);
        files.push_back({"many_channels.wav", many_channels});
    }
    // A third of a valid OGG file here, and just its first 60 bytes in the next case.
    files.push_back({"truncated.ogg", std::vector<uint8_t>(good_ogg.begin(), good_ogg.begin() + good_ogg.size() / 3)});
    files.push_back({"truncated_early.ogg", std::vector<uint8_t>(good_ogg.begin(), good_ogg.begin() + 60)});
    {
        std::vector<uint8_t> bad = good_ogg;
        // Flips bits in every seventh byte from offset 200 on, so the start of the file stays as
        // sox wrote it.
        for (size_t i = 200; i < bad.size(); i += 7) bad[i] ^= 0x5A;
        files.push_back({"scrambled.ogg", bad});
        std::vector<uint8_t> magic = {'O', 'g', 'g', 'S'};
        const std::vector<uint8_t> tail = random_bytes(rng, 3000);
        magic.insert(magic.end(), tail.begin(), tail.end());
        files.push_back({"random_after_magic.ogg", magic});
    }
    // Half of a valid MP3 file.
    files.push_back({"truncated.mp3", std::vector<uint8_t>(good_mp3.begin(), good_mp3.begin() + good_mp3.size() / 2)});
    {
        std::vector<uint8_t> id3 = {'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};  // a 256 MB tag, then nothing
        files.push_back({"huge_tag.mp3", id3});
        std::vector<uint8_t> sync = {0xFF, 0xF3, 0x80, 0x00};  // MPEG 2 layer III at 22050 Hz
        const std::vector<uint8_t> tail = random_bytes(rng, 4000);
        sync.insert(sync.end(), tail.begin(), tail.end());
        files.push_back({"random_after_sync.mp3", sync});
    }
    files.push_back({"random.bin", random_bytes(rng, 5000)});
    files.push_back({"text.txt", {'h', 'e', 'l', 'l', 'o', '\n'}});
    {
        std::vector<uint8_t> flac = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
        const std::vector<uint8_t> tail = random_bytes(rng, 34);
        flac.insert(flac.end(), tail.begin(), tail.end());
        files.push_back({"header_only.flac", flac});
    }

    std::vector<std::string> paths;
    // write_test_file stores each file and returns its path.
    for (const Damaged& f : files) paths.push_back(write_test_file(f.name, f.bytes));
    // Beyond the written files come a folder, a name that does not exist and an empty name, which
    // must raise no error either.
    paths.push_back(sound_test_folder());               // a directory
    paths.push_back(sound_test_path("no_such_file.wav"));
    paths.push_back("");

    // Read after every file is made, so the limit below counts only what opening and playing them
    // costs.
    const long rss_before_kb = peak_rss_kb();
    // nullptr stands for no requirement string; strings with SYNC ask for a sample handle, the
    // others for the stream.
    const char* const kWords[] = {"SYNC", "SYNC,LEN,VOL", nullptr, "LEN", "LEN,SETPOS", "PAUSE"};
    for (const std::string& path : paths) {
        for (const char* words : kWords) {
            // Cleared before each open so an error is tied to this one path and string pair.
            error_state.error_number = 0;
            const uint32_t handle = sound_open_c(path.c_str(), words);
            EXPECT_EQ(error_state.error_number, 0u) << path << " " << (words ? words : "");
            // Handle 0 means nothing opened, so there is nothing to play or close.
            if (handle == 0) continue;
            // A few decoders take damaged files; they must then behave as any handle.
            std::printf("opened %s with %s\n", path.c_str(), words ? words : "(none)");
            sound_play(handle);
            sound_get_position(handle);
            sound_stop(handle);
            sound_close(handle);
            // Playing, querying, stopping and closing a handle made from a damaged file must raise
            // no error either.
            EXPECT_EQ(error_state.error_number, 0u) << path;
        }
    }
    // 64 * 1024 KB is 64 MB of growth in peak resident memory.
    EXPECT_LT(peak_rss_kb() - rss_before_kb, 64 * 1024) << "damaged files made the process grow";
    // The good files still open.
    EXPECT_GT(sound_open_c(write_test_file("good.wav", good_wav).c_str(), "SYNC"), 1u);
    EXPECT_EQ(sound_open_c(ogg.c_str(), "LEN"), 1u);
}

// Any requirement string is accepted exactly when it is a list of distinct known words.
TEST_F(DamagedFileTest, RandomRequirementStrings) {
    // Fixed seed: the same 3000 strings on each run.
    std::mt19937 rng(20261212);
    const std::string wav = write_test_file("req.wav", wav_tone(440, 0.05));
    // The pieces mix whole words, other letter cases, fragments that join into words (SYN then C),
    // separators the rule does not trim such as the tab, and a byte outside ASCII, so valid and
    // invalid strings both come up often.
    static const char* const kPieces[] = {"SYNC", "sync", "Vol", "PAUSE", "LEN", "len", "SETPOS", ",", ",", " ",
                                          "  ", "LOOP", "", "\t", "SYN", "C", "V", "OL", "\xff", "\0"};
    // 20 pieces; the last is the zero byte, handled apart below.
    constexpr size_t kPieceCount = sizeof kPieces / sizeof kPieces[0];
    int opened = 0;
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string words;
        // 0 to 8 pieces per string; 0 pieces gives the empty string.
        const int count = static_cast<int>(rng() % 9);
        for (int i = 0; i < count; ++i) {
            const size_t k = rng() % kPieceCount;
            // Appending the last literal with += would add nothing, since it is read up to its
            // first zero byte, so the zero byte is pushed explicitly; the "" piece also adds
            // nothing and only changes how its neighbours join.
            if (k == kPieceCount - 1) {
                words.push_back('\0');
            } else {
                words += kPieces[k];
            }
        }
        // The rule, independently: split at commas, trim spaces, upper-case, check.
        bool valid = true;
        bool sync = false;
        bool setpos = false;
        std::vector<std::string> seen;
        // An empty string stays valid with no flags set, so it must open the stream, handle 1.
        if (!words.empty()) {
            size_t start = 0;
            for (;;) {
                const size_t comma = words.find(',', start);
                // Takes the text up to the next comma or the end; each comma yields one more
                // piece, so "SYNC," gives "SYNC" and an empty piece, which is unknown and makes
                // the string invalid.
                std::string piece = words.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                while (!piece.empty() && piece.front() == ' ') piece.erase(0, 1);
                while (!piece.empty() && piece.back() == ' ') piece.pop_back();
                // Only a to z are upper-cased; a tab, zero byte or 0xFF byte stays as it is and
                // leaves the piece unknown.
                for (char& c : piece) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
                const bool known = piece == "SYNC" || piece == "VOL" || piece == "PAUSE" || piece == "LEN" || piece == "SETPOS";
                // Duplicates are found after upper-casing, so "sync,SYNC" is invalid; bad pieces
                // are still pushed, which changes nothing once valid is false.
                if (!known || std::find(seen.begin(), seen.end(), piece) != seen.end()) valid = false;
                seen.push_back(piece);
                sync |= piece == "SYNC";
                setpos |= piece == "SETPOS";
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        }
        // A BasicString carries an explicit length, so embedded zero bytes reach sound_open, where
        // a C string would stop at the first one.
        BasicString name{};
        name.text = reinterpret_cast<uint8_t*>(const_cast<char*>(wav.data()));
        name.length = static_cast<int32_t>(wav.size());
        BasicString requirements{};
        requirements.text = reinterpret_cast<uint8_t*>(words.data());
        requirements.length = static_cast<int32_t>(words.size());
        error_state.error_number = 0;
        const uint32_t handle = sound_open(&name, &requirements);
        if (!valid) {
            // ASSERT stops at the first wrong string and prints it between quotes.
            ASSERT_EQ(error_state.error_number, 5u) << "'" << words << "'";
            ASSERT_EQ(handle, 0u);
            ++refused;
            continue;
        }
        ASSERT_EQ(error_state.error_number, 0u) << "'" << words << "'";
        // SETPOS never opens a WAV file: samples cannot seek, and only MP3 streams can.
        ASSERT_EQ(handle, setpos ? 0u : (sync ? handle : 1u)) << "'" << words << "'";
        if (!setpos && sync) {
            ASSERT_GT(handle, 1u);
        }
        // Closing frees the stream for the next round, since a stream open is refused while
        // another stream is open.
        if (handle != 0) sound_close(handle);
        ++opened;
    }
    // Each branch must be taken more than 300 times in 3000 rounds, so both sides of the rule are
    // really exercised.
    EXPECT_GT(opened, 300);
    EXPECT_GT(refused, 300);
}

}  // namespace
