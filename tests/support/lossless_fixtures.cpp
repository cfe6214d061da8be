/*
 * Builds FLAC and Ogg Vorbis files in memory, writes PCM WAVE files, decodes Ogg Vorbis back to
 * floats and synthesises a repeatable test signal. The FLAC encoder writes through callbacks into
 * a growing byte vector, and vorbisfile reads through callbacks from one, so neither touches the
 * disk. Samples are interleaved at the interface, while the Vorbis calls work on one array per
 * channel. The libraries demand a fixed order: settings and metadata before the encoder starts,
 * and release only after the last page or block is out. Library calls checked with require throw
 * std::runtime_error on failure.
 */
#include "lossless_fixtures.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "byte_order.h"
#include "mpeg_fixtures.h"
#include "temp_dir.h"

namespace korb::test {

namespace {

// The encoder's output, written where it says (it rewrites the stream
// information at the end when it can seek).
struct MemorySink {
    // The file so far; at is the next write position and lies before the end after a seek back.
    Bytes bytes;
    size_t at = 0;
};

FLAC__StreamEncoderWriteStatus sink_write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                          uint32_t, uint32_t, void* client) {
    MemorySink& sink = *static_cast<MemorySink*>(client);
    // Grows only when the write passes the end, so rewriting earlier bytes keeps what follows.
    // With 1000 bytes held and at = 8, a write of 34 bytes resizes nothing and leaves at = 42.
    if (sink.bytes.size() < sink.at + bytes) sink.bytes.resize(sink.at + bytes);
    std::memcpy(sink.bytes.data() + sink.at, buffer, bytes);
    sink.at += bytes;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus sink_seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client) {
    static_cast<MemorySink*>(client)->at = offset;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus sink_tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client) {
    *offset = static_cast<MemorySink*>(client)->at;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

struct MemorySource {
    // Borrowed: the vector must outlive the decoder that reads from it.
    const Bytes* bytes;
    size_t at = 0;
};

size_t source_read(void* buffer, size_t size, size_t count, void* source) {
    MemorySource& s = *static_cast<MemorySource*>(source);
    // Cuts the request to what is left; at the end that is 0 bytes, which vorbisfile takes as end
    // of file. source_seek keeps at within the size, so the subtraction cannot wrap.
    size_t n = std::min(size * count, s.bytes->size() - s.at);
    std::memcpy(buffer, s.bytes->data() + s.at, n);
    s.at += n;
    return size ? n / size : 0;
}

int source_seek(void* source, ogg_int64_t offset, int whence) {
    MemorySource& s = *static_cast<MemorySource*>(source);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(s.at) : static_cast<int64_t>(s.bytes->size());
    int64_t to = base + offset;
    // A position equal to the size is allowed, since seeking to the end and asking for the
    // position is how the length is found. A refused seek leaves the position as it was.
    if (to < 0 || to > static_cast<int64_t>(s.bytes->size())) return -1;
    s.at = static_cast<size_t>(to);
    return 0;
}

long source_tell(void* source) { return static_cast<long>(static_cast<MemorySource*>(source)->at); }

}  // namespace

Bytes flac_bytes(const FlacLayout& layout) {
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    require(encoder, "FLAC encoder");
    FLAC__stream_encoder_set_channels(encoder, layout.channels);
    FLAC__stream_encoder_set_bits_per_sample(encoder, layout.bits);
    FLAC__stream_encoder_set_sample_rate(encoder, layout.rate);
    FLAC__stream_encoder_set_compression_level(encoder, 5);
    if (layout.block_size) FLAC__stream_encoder_set_blocksize(encoder, layout.block_size);
    size_t frames = layout.samples.size() / layout.channels;

    std::vector<FLAC__StreamMetadata*> metadata;
    if (!layout.comments.empty()) {
        FLAC__StreamMetadata* tags = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
        for (const std::string& comment : layout.comments) {
            FLAC__StreamMetadata_VorbisComment_Entry entry;
            entry.length = static_cast<FLAC__uint32>(comment.size());
            entry.entry = reinterpret_cast<FLAC__byte*>(const_cast<char*>(comment.data()));
            // The final true has the library copy the text, so the entry may point into the
            // caller's string.
            FLAC__metadata_object_vorbiscomment_append_comment(tags, entry, true);
        }
        metadata.push_back(tags);
    }
    for (const FlacLayout::Picture& p : layout.pictures) {
        FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE);
        block->data.picture.type = static_cast<FLAC__StreamMetadata_Picture_Type>(p.type);
        FLAC__metadata_object_picture_set_mime_type(block, const_cast<char*>(p.mime.c_str()), true);
        FLAC__metadata_object_picture_set_data(
            block, reinterpret_cast<FLAC__byte*>(const_cast<char*>(p.bytes.data())),
            static_cast<FLAC__uint32>(p.bytes.size()), true);
        metadata.push_back(block);
    }
    if (layout.seek_table) {
        FLAC__StreamMetadata* table = FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE);
        // Asks for 8 points spread over the signal; the encoder fills in their offsets while
        // encoding. With fewer than 8 frames sample numbers repeat, and the compacting sort below
        // drops the duplicates.
        FLAC__metadata_object_seektable_template_append_spaced_points(table, 8, frames);
        FLAC__metadata_object_seektable_template_sort(table, true);
        metadata.push_back(table);
    }
    if (!metadata.empty())
        FLAC__stream_encoder_set_metadata(encoder, metadata.data(), static_cast<uint32_t>(metadata.size()));

    MemorySink sink;
    // Without seeking the encoder cannot go back to fill in the sample count.
    require(FLAC__stream_encoder_init_stream(encoder, sink_write, layout.length_known ? sink_seek : nullptr,
                                             layout.length_known ? sink_tell : nullptr, nullptr,
                                             &sink) == FLAC__STREAM_ENCODER_INIT_STATUS_OK,
            "FLAC encoder init");
    // The count is per channel: 2000 interleaved stereo values are passed as 1000.
    require(FLAC__stream_encoder_process_interleaved(encoder, layout.samples.data(), static_cast<uint32_t>(frames)),
            "FLAC encode");
    // Writes out the last partial block and, when seeking is possible, goes back to complete the
    // stream information and seek table. The encoder still uses the metadata blocks here, so they
    // are deleted only afterwards.
    require(FLAC__stream_encoder_finish(encoder), "FLAC finish");
    FLAC__stream_encoder_delete(encoder);
    for (FLAC__StreamMetadata* block : metadata) FLAC__metadata_object_delete(block);
    return sink.bytes;
}

Bytes ogg_bytes(const OggLayout& layout) {
    vorbis_info info;
    vorbis_info_init(&info);
    require(vorbis_encode_init_vbr(&info, layout.channels, layout.rate, layout.quality) == 0, "Vorbis encoder");
    vorbis_comment tags;
    vorbis_comment_init(&tags);
    for (const std::string& comment : layout.comments) vorbis_comment_add(&tags, comment.c_str());
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, layout.serial);

    Bytes out;
    ogg_page page;
    // The page points into memory owned by the stream, so it is copied out before the stream is
    // used again.
    auto append_page = [&out, &page] {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    ogg_packet identification, comment, codebooks;
    vorbis_analysis_headerout(&dsp, &tags, &identification, &comment, &codebooks);
    // The three header packets must come first and in this order. Flushing them, instead of
    // waiting for full pages, makes the audio start on a fresh page as Ogg Vorbis requires.
    ogg_stream_packetin(&stream, &identification);
    ogg_stream_packetin(&stream, &comment);
    ogg_stream_packetin(&stream, &codebooks);
    while (ogg_stream_flush(&stream, &page)) append_page();

    size_t frames = layout.samples.size() / layout.channels;
    size_t fed = 0;
    bool finished = false;
    while (!finished) {
        // 2500 frames go in as 1024, 1024 and 452, and then n is 0.
        size_t n = std::min<size_t>(1024, frames - fed);
        if (n == 0) {
            // Writing 0 samples declares the end of the signal. Without it no packet would carry
            // the end-of-stream mark and the outer loop would not finish.
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < layout.channels; ++c)
                    buffer[c][i] = layout.samples[(fed + i) * layout.channels + c];
            vorbis_analysis_wrote(&dsp, static_cast<int>(n));
            fed += n;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            // The analysis was given no packet to fill, so packets come out of the bitrate manager
            // instead.
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                // Gives a page only when enough data has gathered, or when the last packet is in,
                // so the remainder needs no separate flush.
                while (ogg_stream_pageout(&stream, &page)) {
                    append_page();
                    if (ogg_page_eos(&page)) finished = true;
                }
            }
        }
    }
    // Released in reverse order of dependence: the block and analysis state refer to info, which
    // goes last.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&tags);
    vorbis_info_clear(&info);
    return out;
}

DecodedOgg decode_ogg(const Bytes& file) {
    MemorySource source{&file};
    OggVorbis_File vorbis;
    // No close callback, because the source belongs to this function; ov_clear then leaves it
    // alone.
    ov_callbacks callbacks{source_read, source_seek, nullptr, source_tell};
    require(ov_open_callbacks(&source, &vorbis, nullptr, 0, callbacks) == 0, "vorbisfile open");
    DecodedOgg decoded;
    vorbis_info* info = ov_info(&vorbis, -1);
    decoded.rate = static_cast<int>(info->rate);
    decoded.channels = info->channels;
    for (;;) {
        float** pcm = nullptr;
        int link = 0;
        // Returns frames per channel, at most 4096 and often fewer. The arrays belong to
        // vorbisfile and hold only until the next call.
        long n = ov_read_float(&vorbis, &pcm, 4096, &link);
        // A gap in the data is not the end, so decoding goes on behind it; other errors stop the
        // loop and keep the samples so far.
        if (n == OV_HOLE) continue;
        if (n <= 0) break;
        for (long i = 0; i < n; ++i)
            for (int c = 0; c < decoded.channels; ++c) decoded.samples.push_back(pcm[c][i]);
    }
    ov_clear(&vorbis);
    return decoded;
}

void write_wave_pcm(const std::string& path, int rate, int channels, int bits, const std::vector<int32_t>& samples) {
    // Rounded up to whole bytes: 12 bits take 2, 24 bits take 3.
    int bytes_per_sample = (bits + 7) / 8;
    uint32_t data_length = static_cast<uint32_t>(samples.size() * bytes_per_sample);
    Bytes b;
    auto put_id = [&b](const char* id) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(id[i]));
    };
    put_id("RIFF");
    // 36 counts the header bytes after this field: 4 for WAVE, 24 for the format chunk and 8 for
    // the data chunk's head. 400 data bytes give 436.
    put_le(b, 36 + data_length, 4);
    put_id("WAVE");
    put_id("fmt ");
    put_le(b, 16, 4);
    put_le(b, 1, 2);
    put_le(b, channels, 2);
    put_le(b, rate, 4);
    put_le(b, rate * channels * bytes_per_sample, 4);
    put_le(b, channels * bytes_per_sample, 2);
    put_le(b, bits, 2);
    put_id("data");
    put_le(b, data_length, 4);
    // 8-bit samples move from -128..127 to 0..255; wider ones keep their two's complement bytes.
    for (int32_t s : samples) put_le(b, static_cast<uint32_t>(bits == 8 ? s + 128 : s), bytes_per_sample);
    write_file(path, b);
}

std::vector<int32_t> music_at_width(int channels, int bits, size_t frames, uint32_t seed) {
    std::vector<int32_t> samples(frames * channels);
    double peak = std::ldexp(1.0, bits - 1) - 1;
    uint32_t noise = seed;
    for (size_t i = 0; i < frames; ++i) {
        double t = static_cast<double>(i) / 44100.0;
        for (int c = 0; c < channels; ++c) {
            // Unsigned wrap-around is part of the generator. It advances for each channel in turn,
            // so channels get different noise while equal seeds give equal signals.
            noise = noise * 1664525u + 1013904223u;
            double random = static_cast<double>(noise >> 8) / 16777216.0 - 0.5;
            double tone = 0.4 * std::sin(2 * M_PI * (440.0 + 110.0 * c) * t) +
                          0.2 * std::sin(2 * M_PI * 3150.0 * t) + 0.15 * std::sin(2 * M_PI * 9000.0 * t);
            // Noise is twenty times louder in the second of every three stretches of 4410 frames,
            // first in frames 4410 to 8819. Tones reach at most 0.75 and noise 0.1, so the sum
            // stays within 0.85 of the peak and cannot overflow the width.
            double burst = (i / 4410) % 3 == 1 ? 0.2 * random : 0.01 * random;
            samples[i * channels + c] = static_cast<int32_t>(std::lround(peak * (tone + burst)));
        }
    }
    return samples;
}

}  // namespace korb::test
