/*
 * Delivers the audio and the tags of a Monkey's Audio file through an input source. Opening
 * creates the decoder, checks what it reports and hands an ApeInput to the source; reading and
 * seeking use that object without checking for it, so they may run only after a successful open.
 * Both keep its block position in step with the decoder, and a read that comes up short compares
 * it with the announced total to tell a regular end from a file cut off early. Tags come from the
 * file's APEv2 tag, or else from the ID3 version 1 tag kept at opening.
 */
#include "ape_input.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "ape/ape_decoder.h"
#include "apev2_tag.h"
#include "id3_reader.h"
#include "input_source.h"
#include "pcm_unpack.h"
#include "progress.h"
#include "reader_warnings.h"
#include "text_encoding.h"

namespace korb {

struct ApeInput {
    ApeDecoderHandle decoder;
    std::string name;
    Console* console = nullptr;  // for the warnings
    int channels = 0;
    int bytes_per_sample = 0;
    uint64_t total_blocks = 0;
    uint64_t position = 0;  // the block the next read delivers first
    // The file's ID3 version 1 tag, all zero when it has none.
    std::array<uint8_t, 128> id3v1{};
    bool damage_noted = false;
    bool end_noted = false;
};

// The delete stands below the struct because it needs the complete type to destroy the decoder
// handle and the strings.
void ApeInputCloser::operator()(ApeInput* input) const { delete input; }

namespace {

constexpr int MAX_BLOCKS = 1152;

// APEv2 texts are UTF-8; one that is not was written as Latin-1 by some
// tagger, and is read as such, so that no character is lost.
std::string apev2_text(const std::string& text) {
    return is_valid_utf8(text) ? text : latin1_to_utf8(text);
}

// Warns at most once, and only when blocks are missing: position 9216 of 10000 warns, 10000 of
// 10000 is a regular end.
void note_short_file(ApeInput& in) {
    if (in.end_noted || in.position >= in.total_blocks) return;
    in.end_noted = true;
    warn_if_ended_early(in.console, in.name, in.position, in.total_blocks);
}

}  // namespace

bool open_ape_input(InputSource& source, const char* name) {
    auto in = std::make_unique<ApeInput>();
    in->name = name;
    in->console = source.options.console;
    ApeOpenError error;
    in->decoder = ape_decompress_create(name, error);
    if (!in->decoder) {
        // take_channel_count gets the refused count first, so that its own refusal stands; the
        // general header message follows only if it accepts the count.
        if (error.code == APE_ERROR_UNSUPPORTED_CHANNELS)
            return take_channel_count(source, static_cast<unsigned>(error.channels)) &&
                   fail_source(source, 1, "Error reading headers in monkey's input file %s.\n", name);
        if (error.code == APE_ERROR_UNSUPPORTED_VERSION)
            std::fprintf(stderr, "unsupported Monkey's Audio version %d\n", error.version);
        return fail_source(source, 1, "Error reading headers in monkey's input file %s.\n", name);
    }
    ApeDecoder& decoder = *in->decoder;
    in->channels = static_cast<int>(ape_decompress_get_info(decoder, APE_INFO_CHANNELS));
    in->bytes_per_sample = static_cast<int>(ape_decompress_get_info(decoder, APE_INFO_BYTES_PER_SAMPLE));
    in->total_blocks = static_cast<uint64_t>(ape_decompress_get_info(decoder, APE_INFO_TOTAL_BLOCKS));
    int64_t rate_hz = ape_decompress_get_info(decoder, APE_INFO_SAMPLE_RATE);
    // The sample count is a 32-bit number; no WAVE file holds more blocks.
    if (in->total_blocks >= LENGTH_UNKNOWN || rate_hz > INT_MAX)
        return fail_source(source, 1, "Error reading headers in monkey's input file %s.\n", name);
    ape_get_id3_tag(name, in->id3v1);
    if (!take_channel_count(source, static_cast<unsigned>(in->channels))) return false;
    source.rate_hz = static_cast<int>(rate_hz);
    source.sample_count = static_cast<uint32_t>(in->total_blocks);
    source.count_samples_carefully = true;
    // Ownership passes last: until here every early return frees the decoder through the local
    // pointer.
    source.ape.reset(in.release());
    return true;
}

int read_ape_samples(InputSource& source, int32_t* interleaved, int wanted) {
    ApeInput& in = *source.ape;
    int blocks = 0;
    wanted = std::min(wanted, MAX_BLOCKS);
    // The decoder's bytes lie packed at the start of the buffer and are
    // widened in place.
    int result = ape_decompress_get_data(*in.decoder, reinterpret_cast<uint8_t*>(interleaved), wanted, blocks);
    if (result == APE_ERROR_DAMAGED_FRAME && !in.damage_noted) {
        in.damage_noted = true;
        console_message(source.options.console, "Warning: damaged Monkey's Audio data in %s comes out as silence, decoding goes on\n",
                     in.name.c_str());
    }
    // The count is in samples, not blocks: 1152 stereo blocks are 2304 samples, which at 16 bits
    // grow from 4608 bytes to 9216.
    unpack_samples(interleaved, static_cast<size_t>(blocks) * in.channels, in.bytes_per_sample, false);
    // The position must move before the check below, or the last read of a complete file would
    // look short.
    in.position += static_cast<uint64_t>(blocks);
    if (blocks < wanted) note_short_file(in);
    return blocks;
}

void seek_ape_input(InputSource& source, uint32_t count) {
    ApeInput& in = *source.ape;
    in.position += count;
    ape_decompress_seek(*in.decoder, in.position);
}

bool read_ape_tags(const InputSource& source, Id3Fields& tags) {
    if (!source.ape) return false;
    const ApeInput& in = *source.ape;
    ApeTagFields fields;
    // The two tags are never merged: a title missing from the APEv2 tag stays empty even when the
    // ID3 tag has one.
    if (!read_apev2_tag(in.name, fields)) return parse_id3v1(in.id3v1, tags);
    tags.title = apev2_text(fields.title);
    tags.artist = apev2_text(fields.artist);
    tags.album = apev2_text(fields.album);
    tags.year = fields.year;
    tags.comment = apev2_text(fields.comment);
    tags.track = fields.track;
    tags.genre = apev2_text(fields.genre);
    offer_picture(tags.picture, 3, fields.front_cover.data(), fields.front_cover.size());
    return true;
}

}  // namespace korb
