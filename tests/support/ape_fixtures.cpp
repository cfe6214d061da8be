/*
 * Builds repeatable test sounds, has the external jmac program compress or decompress them, and
 * reads APE files with the decoder under test. A sound goes from sample values to a wave file in
 * memory, whose hash names the cached files in KORB_APE_FIXTURE_DIR. The file lock of that name
 * must be held before looking whether a cached file exists, and until the new one has its final
 * name. Success of jmac is judged by the files it leaves, and callers of ape_fixture see a failure
 * as an empty APE path.
 */
#include "ape_fixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "byte_order.h"
#include "mp3_decode.h"
#include "temp_dir.h"

extern char** environ;

namespace korb::test {

namespace {

constexpr const char* JMAC = "/usr/bin/jmac";

// A linear congruential generator that wraps at 32 bits. Equal seeds give equal samples on every
// run, which the cache depends on, as its file names come from the content.
struct Lcg {
    uint32_t state;
    uint32_t next() { return state = state * 1664525u + 1013904223u; }
    // Uniform over [-2^(bits-1), 2^(bits-1) - 1].
    int32_t full_scale(int bits) {
        // Takes the upper bits, since the low bits of such a generator repeat after short periods.
        // For 8 bits the shift leaves 0 to 255, and subtracting 128 gives -128 to 127.
        return static_cast<int32_t>(next() >> (32 - bits)) - (int32_t{1} << (bits - 1));
    }
};

// The sines reach at most 0.35 + 0.2 + 0.1 = 0.65 of full scale and the noise adds up to 1/64, so
// the sum cannot leave the sample range.
int32_t music_sample(size_t n, int channel, int bits, Lcg& noise) {
    double full = std::ldexp(1.0, bits - 1) - 1;
    double t = static_cast<double>(n);
    double v = 0.35 * std::sin(t * (0.013 + 0.004 * channel)) + 0.2 * std::sin(t * 0.091 + channel) +
               0.1 * std::sin(t * 0.37) * std::sin(t * 0.0007);
    return static_cast<int32_t>(std::lround(v * full)) + noise.full_scale(bits) / 64;
}

// 64-bit FNV-1a: exclusive-or first, then multiply, wrapping at 64 bits. It gives each content its
// cache name.
uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

// A missing file or one shorter than four bytes makes the read fail and counts as no APE file.
bool is_ape_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    char signature[4] = {};
    return f.read(signature, 4) && std::memcmp(signature, "MAC ", 4) == 0;
}

// Runs jmac with its chatter going nowhere; jmac's exit status says nothing,
// so the caller checks the file it made.
void run_jmac(const std::vector<std::string>& args) {
    // The list only points into the argument strings, which outlive the call. The casts are needed
    // because posix_spawn takes pointers to non-const characters, and the list has to end with a
    // null pointer.
    std::vector<char*> argv{const_cast<char*>(JMAC)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    // A failed start is not reported; it shows up as a missing file, like any failure of jmac.
    // Waiting for the process makes sure the file is complete before it is checked.
    if (posix_spawn(&pid, JMAC, &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}

}  // namespace

void add_ape_content(ApeSource& source, ApeContent content, size_t blocks, uint32_t seed) {
    Lcg noise{seed};
    int bits = source.bits;
    int32_t top = (int32_t{1} << (bits - 1)) - 1;
    // Appends to what is there, counting positions from the start of the source, so music added in
    // several pieces keeps its phase. The noise starts anew from the given seed each time.
    size_t start = source.blocks();
    for (size_t n = start; n < start + blocks; ++n) {
        for (int c = 0; c < source.channels; ++c) {
            int32_t v = 0;
            switch (content) {
            case ApeContent::Music: v = music_sample(n, c, bits, noise); break;
            case ApeContent::Noise: v = noise.full_scale(bits); break;
            // Flips between the two extreme values every 50 blocks, with neighbouring channels
            // opposed. The minimum is written as -top - 1.
            case ApeContent::Square: v = ((n / 50 + c) % 2) ? top : -top - 1; break;
            case ApeContent::Silence: break;
            // The last value pushed is that of the previous channel in the same block, so this
            // relies on the channels being written in order.
            case ApeContent::SameChannels: v = c == 0 ? music_sample(n, 0, bits, noise) : source.samples.back(); break;
            case ApeContent::FirstSilent: v = c == 0 ? 0 : music_sample(n, c, bits, noise); break;
            case ApeContent::SecondSilent: v = c == 1 ? 0 : music_sample(n, c, bits, noise); break;
            }
            source.samples.push_back(v);
        }
    }
}

ApeSource ape_source(int channels, int bits, ApeContent content, size_t blocks, uint32_t seed) {
    ApeSource source;
    source.channels = channels;
    source.bits = bits;
    add_ape_content(source, content, blocks, seed);
    return source;
}

std::vector<uint8_t> wave_data(const ApeSource& source) {
    std::vector<uint8_t> data;
    int bytes = source.bits / 8;
    data.reserve(source.samples.size() * bytes);
    // Wave files store 8-bit samples unsigned, so -128 becomes 0 there. Wider samples keep their
    // two's complement bytes, lowest first.
    for (int32_t s : source.samples)
        put_le(data, static_cast<uint32_t>(source.bits == 8 ? s + 128 : s), bytes);
    return data;
}

std::vector<uint8_t> wave_file(const ApeSource& source) {
    std::vector<uint8_t> data = wave_data(source);
    int align = source.channels * source.bits / 8;
    std::vector<uint8_t> file;
    file.reserve(44 + data.size());
    auto put_id = [&file](const char* id) {
        for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(id[i]));
    };
    put_id("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 44 header bytes less 8 is 36, plus the data.
    put_le(file, static_cast<uint32_t>(36 + data.size()), 4);
    put_id("WAVE");
    put_id("fmt ");
    // The format chunk is 16 bytes long, and the format tag 1 after it stands for plain PCM.
    put_le(file, 16, 4);
    put_le(file, 1, 2);
    put_le(file, static_cast<uint32_t>(source.channels), 2);
    put_le(file, static_cast<uint32_t>(source.rate), 4);
    put_le(file, static_cast<uint32_t>(source.rate * align), 4);
    put_le(file, static_cast<uint32_t>(align), 2);
    put_le(file, static_cast<uint32_t>(source.bits), 2);
    put_id("data");
    put_le(file, static_cast<uint32_t>(data.size()), 4);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

bool jmac_available() { return access(JMAC, X_OK) == 0 && access("/usr/bin/java", X_OK) == 0; }

namespace {

// Where a file made from these bytes is kept.
std::string cached_path(const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(KORB_APE_FIXTURE_DIR);
    char key[32];
    std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(fnv1a(bytes)));
    return (std::filesystem::path(KORB_APE_FIXTURE_DIR) / key).string();
}

// Tests running side by side may want the same file: one makes it, the
// others wait for it. Released when the file descriptor closes.
int lock_cached(const std::string& base) {
    std::string lock_path = base + ".lock";
    int lock = open(lock_path.c_str(), O_CREAT | O_RDWR, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + lock_path);
    return lock;
}

}  // namespace

ApeFixture ape_fixture(const ApeSource& source, int level) {
    std::vector<uint8_t> wave = wave_file(source);
    std::string base = cached_path(wave);
    ApeFixture fixture{base + ".wav", base + ".c" + std::to_string(level) + ".ape"};
    // Taken before the checks below. Otherwise two tests could both find the file missing and
    // write the same partial file at once.
    int lock = lock_cached(base);
    if (!std::filesystem::exists(fixture.wave)) {
        // The file is written under another name and then renamed, so an interrupted run leaves no
        // half-written file that a later run would take for a finished one.
        write_file(fixture.wave + ".part", wave);
        std::filesystem::rename(fixture.wave + ".part", fixture.wave);
    }
    if (!is_ape_file(fixture.ape)) {
        std::string part = fixture.ape + ".part.ape";
        std::string command = "c";
        // The level becomes a single character, so it has to be from 0 to 9; level 2 gives the
        // command c2.
        command += static_cast<char>('0' + level);
        run_jmac({command, fixture.wave, part});
        if (is_ape_file(part)) std::filesystem::rename(part, fixture.ape);
    }
    close(lock);
    // Tells the caller that no APE file could be made; the wave path stays set.
    if (!is_ape_file(fixture.ape)) fixture.ape.clear();
    return fixture;
}

// Results are cached under the hash of the APE bytes, so the same input runs through jmac only
// once if that succeeds. A failed rename is ignored here, and the missing wave file is left for
// read_file to meet.
std::vector<uint8_t> jmac_decode(const std::vector<uint8_t>& ape) {
    std::string base = cached_path(ape);
    std::string wave = base + ".jmac.wav";
    int lock = lock_cached(base);
    if (!std::filesystem::exists(wave)) {
        write_file(base + ".ape", ape);
        run_jmac({"d", base + ".ape", wave + ".part.wav"});
        std::error_code ignored;
        std::filesystem::rename(wave + ".part.wav", wave, ignored);
        std::filesystem::remove(base + ".ape", ignored);
    }
    close(lock);
    return read_file(wave);
}

std::vector<uint8_t> read_all_blocks(ApeDecoder& decoder, std::vector<int>* results) {
    size_t align = static_cast<size_t>(ape_decompress_get_info(decoder, APE_INFO_CHANNELS) *
                                       ape_decompress_get_info(decoder, APE_INFO_BYTES_PER_SAMPLE));
    std::vector<uint8_t> out;
    std::vector<uint8_t> block(1152 * align);
    // The loop ends when no samples come back, not at the first error code. Blocks after a damaged
    // frame are therefore still collected, and each result is recorded, including that of the
    // last, empty call.
    for (;;) {
        int got = 0;
        int result = ape_decompress_get_data(decoder, block.data(), 1152, got);
        if (results) results->push_back(result);
        if (got <= 0) break;
        out.insert(out.end(), block.begin(), block.begin() + static_cast<long>(got * align));
    }
    return out;
}

bool ApeDecoded::any_damage() const {
    return std::find(results.begin(), results.end(), APE_ERROR_DAMAGED_FRAME) != results.end();
}

// If the file cannot be opened, the error code is set while samples and results stay empty, so
// any_damage is false in that case.
ApeDecoded decode_ape(const std::string& path) {
    ApeDecoded decoded;
    ApeDecoderHandle decoder = ape_decompress_create(path, decoded.error);
    decoded.opened = decoder != nullptr;
    if (decoder) decoded.pcm = read_all_blocks(*decoder, &decoded.results);
    return decoded;
}

}  // namespace korb::test
