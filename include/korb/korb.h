/* KORB: the MPEG Layer III (MP3) encoder library, its C interface.
 *
 * One encoder handle per stream. The calls come in this order:
 *
 *   korb_encoder_new -> korb_encoder_set_* (settings and tags)
 *   -> korb_encoder_configure -> korb_encoder_get_* (the settled values)
 *   -> korb_encode_* any number of times -> korb_encoder_flush
 *   -> korb_encoder_get_header_frame (or korb_encoder_write_header_frame_to_file)
 *   -> korb_encoder_free
 *
 * Every call that can fail returns an int: 0 (KORB_OK) or a byte count or a
 * value on success, a negative korb_error on failure; korb_strerror names it.
 * A refused call changes nothing. The settings given are never rewritten:
 * korb_encoder_configure settles its own copy of them, and the settled values
 * are read with the korb_encoder_get_* calls. Tags may be set until the first
 * samples are encoded. Sample arrays are only read. One handle serves one
 * thread at a time; separate handles are independent.
 */
#ifndef KORB_KORB_H
#define KORB_KORB_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#if defined(KORB_BUILDING_LIBRARY)
#define KORB_EXPORT __attribute__((visibility("default")))
#else
#define KORB_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct korb_encoder korb_encoder;

typedef enum korb_error {
    KORB_OK = 0,
    KORB_ERR_NULL_POINTER = -1,          /* the handle or a needed pointer is null */
    KORB_ERR_OUT_OF_MEMORY = -2,         /* memory exhausted */
    KORB_ERR_NOT_CONFIGURED = -3,        /* needs korb_encoder_configure first */
    KORB_ERR_PSY_MODEL = -4,             /* the psychoacoustic model failed */
    KORB_ERR_BUFFER_TOO_SMALL = -5,      /* the output buffer cannot take what the call may produce */
    KORB_ERR_CONFIGURED = -6,            /* a setting after korb_encoder_configure */
    KORB_ERR_STREAM_STARTED = -7,        /* tags or configuration after the first samples */
    KORB_ERR_FLUSHED = -8,               /* samples or a flush after korb_encoder_flush */
    KORB_ERR_NOT_FLUSHED = -9,           /* the header frame before korb_encoder_flush */
    KORB_ERR_INVALID_CHANNELS = -10,     /* channels other than 1 or 2 */
    KORB_ERR_INVALID_INPUT_RATE = -11,   /* input rate outside 1000..768000 Hz */
    KORB_ERR_INVALID_OUTPUT_RATE = -12,  /* not an MPEG sample rate, or none for these settings */
    KORB_ERR_INVALID_BITRATE = -13,      /* not an MPEG bitrate, or not one of the output rate's */
    KORB_ERR_INVALID_RATE_CONTROL = -14, /* not a korb_rate_control */
    KORB_ERR_INVALID_VBR_QUALITY = -15,  /* VBR quality outside 0..9 */
    KORB_ERR_INVALID_QUALITY = -16,      /* quality outside 0..9 and not KORB_QUALITY_AUTO */
    KORB_ERR_INVALID_MODE = -17,         /* not a korb_mode */
    KORB_ERR_INVALID_PRESET = -18,       /* not a korb_preset, nor an average bitrate 8..320 */
    KORB_ERR_INVALID_FREQUENCY = -19,    /* a filter frequency outside what the call takes */
    KORB_ERR_INVALID_SCALE = -20,        /* a scale that is not finite or beyond +-1000000 */
    KORB_ERR_INVALID_SWITCH = -21,       /* an on/off setting other than 0 or 1 */
    KORB_ERR_INVALID_EMPHASIS = -22,     /* not a korb_emphasis */
    KORB_ERR_INVALID_SAMPLE_COUNT = -23, /* a negative sample count */
    KORB_ERR_INVALID_UTF8 = -24,         /* a tag text that is not well-formed UTF-8 */
    KORB_ERR_TEXT_TOO_LONG = -25,        /* a tag text longer than a tag takes (KORB_TAG_TEXT_MAX) */
    KORB_ERR_INVALID_YEAR = -26,         /* a year outside 1..9999 */
    KORB_ERR_INVALID_TRACK = -27,        /* track outside 1..255, or a total below it or above 255 */
    KORB_ERR_UNKNOWN_GENRE = -28,        /* neither a genre name nor a number 0..147 */
    KORB_ERR_INVALID_ID3_VERSIONS = -29, /* not a korb_id3_versions */
    KORB_ERR_NO_HEADER_FRAME = -30,      /* the header frame is off, or these settings have none */
    KORB_ERR_FILE = -31,                 /* a file operation failed, or the file does not hold the stream */
    KORB_ERR_INTERNAL = -32,             /* an unexpected failure inside the library */
    KORB_ERR_PRESET_OUT_OF_RANGE = -33,  /* a preset's average bitrate outside 8..320 kbps */
    KORB_ERR_INVALID_TUNING = -34,       /* a tuning value outside what the call takes */
    KORB_ERR_INVALID_PICTURE = -35,      /* picture bytes that are neither JPEG nor PNG */
    KORB_ERR_PICTURE_TOO_LARGE = -36,    /* a picture above KORB_PICTURE_MAX bytes */
    KORB_ERR_NO_REPLAY_GAIN = -37,       /* ReplayGain asked of an encoder that does not measure it */
    KORB_ERR_HEADER_FRAME_ON = -38       /* a continuing flush of a stream that has a header frame */
} korb_error;

/* The lowest korb_error code. */
#define KORB_ERR_LAST KORB_ERR_HEADER_FRAME_ON

/* "KORB_ERR_BUFFER_TOO_SMALL: ..." for every code above; a text saying the
 * code is unknown for any other value. The text is static. */
KORB_EXPORT const char* korb_strerror(int code);

/* The encoder's version, "3.90.3". */
KORB_EXPORT const char* korb_version(void);

/* A new encoder with the default settings (44100 Hz stereo input, CBR at a
 * compression of 11.025: 128 kbps for 44.1 kHz stereo; mode and quality chosen
 * by the encoder); NULL when memory is exhausted. */
KORB_EXPORT korb_encoder* korb_encoder_new(void);
/* Releases the encoder and everything it holds; NULL is accepted. */
KORB_EXPORT void korb_encoder_free(korb_encoder* enc);

/* ---- Settings: each returns 0 or an error, and fails with
 * KORB_ERR_CONFIGURED once korb_encoder_configure succeeded. ---- */

typedef enum korb_rate_control {
    KORB_CBR = 0,     /* constant bitrate (korb_encoder_set_bitrate) */
    KORB_VBR = 2,     /* variable bitrate by quality, as `korb -V` */
    KORB_ABR = 3,     /* average bitrate (korb_encoder_set_abr_bitrate) */
    KORB_VBR_NEW = 4  /* the newer, faster variable-bitrate routine, as `korb --vbr-new` */
} korb_rate_control;

typedef enum korb_mode {
    KORB_STEREO = 0,
    KORB_JOINT_STEREO = 1,
    KORB_DUAL_CHANNEL = 2,
    KORB_MONO = 3,          /* stereo input is mixed to mono */
    KORB_MODE_AUTO = 4      /* joint stereo or stereo by the compression */
} korb_mode;

typedef enum korb_emphasis {
    KORB_EMPHASIS_NONE = 0,
    KORB_EMPHASIS_50_15 = 1,  /* 50/15 microseconds */
    KORB_EMPHASIS_CCITT = 3   /* CCITT J.17 */
} korb_emphasis;

typedef enum korb_preset {
    KORB_PRESET_STANDARD = 1001,
    KORB_PRESET_EXTREME = 1002,
    KORB_PRESET_INSANE = 1003,
    KORB_PRESET_FAST_STANDARD = 1004,
    KORB_PRESET_FAST_EXTREME = 1005,
    KORB_PRESET_MEDIUM = 1006,
    KORB_PRESET_FAST_MEDIUM = 1007
} korb_preset;

#define KORB_QUALITY_AUTO (-1)  /* the rate control chooses the quality */
#define KORB_LOWPASS_AUTO 0     /* the encoder chooses the lowpass */
#define KORB_LOWPASS_NONE (-1)  /* no lowpass */

/* Sample rate of the samples fed, 1000..768000 Hz (default 44100). */
KORB_EXPORT int korb_encoder_set_input_rate(korb_encoder* enc, int hz);
/* Channels of the samples fed, 1 or 2 (default 2). */
KORB_EXPORT int korb_encoder_set_channels(korb_encoder* enc, int channels);
/* Output sample rate: 0 (default) lets the encoder choose, else one of 8000,
 * 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000. */
KORB_EXPORT int korb_encoder_set_output_rate(korb_encoder* enc, int hz);
/* Rate control, a korb_rate_control (default KORB_CBR). */
KORB_EXPORT int korb_encoder_set_rate_control(korb_encoder* enc, int rate_control);
/* Constant bitrate in kbps, an MPEG bitrate 8..320 that the output rate's
 * MPEG version has (korb_encoder_configure checks); a VBR or ABR rate control
 * with a bitrate of 320 is coded as CBR. */
KORB_EXPORT int korb_encoder_set_bitrate(korb_encoder* enc, int kbps);
/* Target of KORB_ABR in kbps, 8..320 (default 128). */
KORB_EXPORT int korb_encoder_set_abr_bitrate(korb_encoder* enc, int kbps);
/* Quality of KORB_VBR and KORB_VBR_NEW, 0 (best, largest) .. 9 (default 4). */
KORB_EXPORT int korb_encoder_set_vbr_quality(korb_encoder* enc, int quality);
/* Lowest and highest bitrate of VBR and ABR: 0 for no limit, else MPEG
 * bitrates; the minimum may not exceed the maximum. */
KORB_EXPORT int korb_encoder_set_vbr_limits(korb_encoder* enc, int min_kbps, int max_kbps);
/* Applies a preset: a korb_preset, or an average bitrate 8..320 kbps with the
 * tuning of `korb --preset N`. Settings made after it change it again. */
KORB_EXPORT int korb_encoder_set_preset(korb_encoder* enc, int preset);
/* Channel mode of the stream, a korb_mode (default KORB_MODE_AUTO). */
KORB_EXPORT int korb_encoder_set_mode(korb_encoder* enc, int mode);
/* Encoding quality 0 (best, slowest) .. 9 (fastest), or KORB_QUALITY_AUTO (default). */
KORB_EXPORT int korb_encoder_set_quality(korb_encoder* enc, int quality);
/* Lowpass frequency: KORB_LOWPASS_AUTO (default), KORB_LOWPASS_NONE, or 1..50000 Hz. */
KORB_EXPORT int korb_encoder_set_lowpass(korb_encoder* enc, int hz);
/* Highpass frequency: 0 for none (default), or 1..50000 Hz. */
KORB_EXPORT int korb_encoder_set_highpass(korb_encoder* enc, int hz);
/* Factor applied to every sample, finite and within -1000000..1000000, a
 * negative one inverting the phase (default 1); see also
 * korb_encoder_set_channel_scale. */
KORB_EXPORT int korb_encoder_set_scale(korb_encoder* enc, float scale);
/* 1 (default): reserve the header frame (Xing/Info with the encoder's tag:
 * length, seek table, delay and padding) at the stream's start; 0: none. */
KORB_EXPORT int korb_encoder_set_header_frame(korb_encoder* enc, int on);
/* 1: protect every frame with a CRC-16; 0 (default): none. */
KORB_EXPORT int korb_encoder_set_crc(korb_encoder* enc, int on);
/* The copyright bit of every frame header, 0 (default) or 1. */
KORB_EXPORT int korb_encoder_set_copyright(korb_encoder* enc, int on);
/* The original bit of every frame header, 0 or 1 (default). */
KORB_EXPORT int korb_encoder_set_original(korb_encoder* enc, int on);
/* The emphasis field of every frame header, a korb_emphasis (default none). */
KORB_EXPORT int korb_encoder_set_emphasis(korb_encoder* enc, int emphasis);

/* ---- Tags: texts are UTF-8 and copied; each call fails with
 * KORB_ERR_STREAM_STARTED once samples were encoded. An ID3 version 1.1 tag
 * (Latin-1, '?' for other characters) ends the stream once a field is set;
 * an ID3 version 2.3 tag starts it when a field does not fit version 1, or
 * on request. An empty or NULL text leaves the field unset. ---- */

#define KORB_TAG_TEXT_MAX 2048  /* bytes of a tag text, in UTF-8 and as the version 2 tag holds it */

typedef enum korb_id3_versions {
    KORB_ID3_AUTO = 0,     /* version 1, and version 2 where version 1 cannot hold a field (default) */
    KORB_ID3_BOTH = 1,     /* both versions */
    KORB_ID3_V1_ONLY = 2,  /* version 1 only, texts cut to its fields */
    KORB_ID3_V2_ONLY = 3   /* version 2 only */
} korb_id3_versions;

KORB_EXPORT int korb_encoder_set_title(korb_encoder* enc, const char* utf8);
KORB_EXPORT int korb_encoder_set_artist(korb_encoder* enc, const char* utf8);
KORB_EXPORT int korb_encoder_set_album(korb_encoder* enc, const char* utf8);
KORB_EXPORT int korb_encoder_set_comment(korb_encoder* enc, const char* utf8);
/* Year 1..9999. */
KORB_EXPORT int korb_encoder_set_year(korb_encoder* enc, int year);
/* Track number 1..255 and the number of tracks, 0 when not given, else
 * track..255; a total is kept in the version 2 tag only, which it asks for. */
KORB_EXPORT int korb_encoder_set_track(korb_encoder* enc, int track, int total);
/* Genre: one of the ID3 genre names (case ignored) or its number 0..147. */
KORB_EXPORT int korb_encoder_set_genre(korb_encoder* enc, const char* utf8);
/* Which tag versions are written, a korb_id3_versions. */
KORB_EXPORT int korb_encoder_set_id3_versions(korb_encoder* enc, int versions);
/* 1 (default): the stream carries the tags, as `korb` writes them; 0: the
 * stream has none and the caller places the bytes of korb_encoder_get_id3v2_tag
 * and korb_encoder_get_id3v1_tag itself. */
KORB_EXPORT int korb_encoder_set_tags_in_stream(korb_encoder* enc, int on);

/* ---- Configuration ---- */

/* Settles the configuration from the settings, which stay as they were
 * given. May be called again (after a failure, or to no effect) until the
 * first samples are encoded. KORB_ERR_INVALID_OUTPUT_RATE or
 * KORB_ERR_INVALID_BITRATE when the settings do not make a stream. */
KORB_EXPORT int korb_encoder_configure(korb_encoder* enc);

/* The settled values; each returns KORB_ERR_NOT_CONFIGURED before
 * korb_encoder_configure (and KORB_ERR_NULL_POINTER for a NULL handle). */
KORB_EXPORT int korb_encoder_get_output_rate(const korb_encoder* enc);  /* Hz */
/* 10 for MPEG-1, 20 for MPEG-2, 25 for MPEG-2.5. */
KORB_EXPORT int korb_encoder_get_mpeg_version(const korb_encoder* enc);
KORB_EXPORT int korb_encoder_get_rate_control(const korb_encoder* enc);  /* a korb_rate_control */
/* kbps: the CBR bitrate, the ABR target; 0 for VBR. */
KORB_EXPORT int korb_encoder_get_bitrate(const korb_encoder* enc);
KORB_EXPORT int korb_encoder_get_vbr_min_bitrate(const korb_encoder* enc);  /* kbps; 0 for CBR */
KORB_EXPORT int korb_encoder_get_vbr_max_bitrate(const korb_encoder* enc);  /* kbps; 0 for CBR */
KORB_EXPORT int korb_encoder_get_mode(const korb_encoder* enc);             /* a korb_mode, not AUTO */
KORB_EXPORT int korb_encoder_get_quality(const korb_encoder* enc);          /* 0..9 */
KORB_EXPORT int korb_encoder_get_vbr_quality(const korb_encoder* enc);      /* 0..9, as set */
KORB_EXPORT int korb_encoder_get_lowpass(const korb_encoder* enc);          /* Hz; 0 for none */
KORB_EXPORT int korb_encoder_get_samples_per_frame(const korb_encoder* enc);/* 1152 or 576 */
/* Samples at the output rate that a decoder puts before the first input
 * sample (the encoder's delay, 576). */
KORB_EXPORT int korb_encoder_get_delay(const korb_encoder* enc);
/* Samples at the output rate after the last input sample; known after
 * korb_encoder_flush, 0 before. */
KORB_EXPORT int korb_encoder_get_padding(const korb_encoder* enc);
/* Audio frames taken for encoding so far. */
KORB_EXPORT int korb_encoder_get_frames(const korb_encoder* enc);
/* Bytes of the header frame in the stream; 0 when there is none. */
KORB_EXPORT int korb_encoder_get_header_frame_size(const korb_encoder* enc);

/* ---- Encoding: count samples per channel in, MP3 bytes out. Each call
 * returns the bytes written into out, or an error; a call refused for its
 * arguments or its buffer consumes nothing. The output buffer takes capacity
 * bytes and must be at least korb_encoder_max_output_bytes(enc, count) long.
 * Integer samples are full scale at their type's range, float samples at
 * -1.0..1.0 (beyond it they are clipped, and NaN is silence). Interleaved
 * samples are left, right, left, ... for two channels; planar calls take
 * right = NULL for one channel. ---- */

/* The most bytes an encoding call with count samples per channel (or
 * korb_encoder_flush, with count 0) can write; an error when not configured. */
KORB_EXPORT int korb_encoder_max_output_bytes(const korb_encoder* enc, int count);

KORB_EXPORT int korb_encode_int16_interleaved(korb_encoder* enc, const int16_t* samples, int count,
                                              uint8_t* out, int capacity);
KORB_EXPORT int korb_encode_int16_planar(korb_encoder* enc, const int16_t* left, const int16_t* right,
                                         int count, uint8_t* out, int capacity);
KORB_EXPORT int korb_encode_int32_interleaved(korb_encoder* enc, const int32_t* samples, int count,
                                              uint8_t* out, int capacity);
KORB_EXPORT int korb_encode_int32_planar(korb_encoder* enc, const int32_t* left, const int32_t* right,
                                         int count, uint8_t* out, int capacity);
KORB_EXPORT int korb_encode_float_interleaved(korb_encoder* enc, const float* samples, int count,
                                              uint8_t* out, int capacity);
KORB_EXPORT int korb_encode_float_planar(korb_encoder* enc, const float* left, const float* right,
                                         int count, uint8_t* out, int capacity);

/* Ends the stream: codes what is buffered, padded with silence, and the
 * version 1 tag; returns the bytes written. Once only. */
KORB_EXPORT int korb_encoder_flush(korb_encoder* enc, uint8_t* out, int capacity);

/* ---- Tag and header frame bytes for the caller to place. Each returns the
 * byte count, writing the bytes when out is not NULL; KORB_ERR_BUFFER_TOO_SMALL
 * when capacity is below it. ---- */

/* The ID3 version 2 tag of the tags set so far; 0 bytes when none is written. */
KORB_EXPORT int korb_encoder_get_id3v2_tag(const korb_encoder* enc, uint8_t* out, int capacity);
/* The ID3 version 1 tag, 128 bytes; 0 bytes when none is written. */
KORB_EXPORT int korb_encoder_get_id3v1_tag(const korb_encoder* enc, uint8_t* out, int capacity);
/* After korb_encoder_flush: the header frame, to be written over the bytes
 * reserved for it at the stream's start (after the ID3 version 2 tag, if the
 * stream carries one). */
KORB_EXPORT int korb_encoder_get_header_frame(const korb_encoder* enc, uint8_t* out, int capacity);
/* After korb_encoder_flush: writes the header frame into a file that holds
 * the stream from its start, or after an ID3 version 2 tag; the file is
 * opened for reading and writing and is left positioned at its end. */
KORB_EXPORT int korb_encoder_write_header_frame_to_file(const korb_encoder* enc, FILE* file);


/* ---- More settings, as the `korb` program's options have them; each
 * returns 0 or an error and fails with KORB_ERR_CONFIGURED once configured.
 * KORB_ERR_INVALID_SWITCH for an on/off other than 0 or 1,
 * KORB_ERR_INVALID_TUNING for a number outside what the call takes. ---- */

/* A preset by its name, as `korb --preset WORDS`: any of the words "fast" and
 * "cbr" separated by spaces, then "medium", "standard", "extreme", "insane",
 * an average bitrate 8..320 or one of the names that stand for one ("phone",
 * "phon+", "lw", "mw-eu", "sw", "mw-us", "voice", "fm", "radio", "tape",
 * "hifi", "cd", "studio"; those below 64 kbps also make the stream mono);
 * "cbr" codes the bitrate as CBR at the nearest MPEG bitrate. "tarvo" is the
 * tuning of `korb --tarvo`. KORB_ERR_INVALID_PRESET for other words (also
 * "fast" with a bitrate), KORB_ERR_PRESET_OUT_OF_RANGE for another number. */
KORB_EXPORT int korb_encoder_set_preset_name(korb_encoder* enc, const char* words);
/* Free format CBR frames (`korb --freeformat -b KBPS`) at kbps 8..640, which
 * need not be an MPEG bitrate: it sets the bitrate too; 0 (default): standard
 * frames. Variable and average bitrates ignore it. Few players take them. */
KORB_EXPORT int korb_encoder_set_free_format(korb_encoder* enc, int kbps);
/* 1 (default): frames lend each other bits through the bit reservoir; 0:
 * every frame holds its own granules, as `korb --nores` (which also turns
 * the frame padding off). */
KORB_EXPORT int korb_encoder_set_bit_reservoir(korb_encoder* enc, int on);

typedef enum korb_frame_padding {
    KORB_PADDING_OFF = 0,   /* no padding byte: the frames run slightly short of the bitrate */
    KORB_PADDING_ALL = 1,   /* every frame padded */
    KORB_PADDING_AUTO = 2   /* padded as the bitrate needs (default) */
} korb_frame_padding;
/* The padding byte of CBR frames, a korb_frame_padding. */
KORB_EXPORT int korb_encoder_set_frame_padding(korb_encoder* enc, int padding);

typedef enum korb_short_blocks {
    KORB_SHORT_BLOCKS_AUTO = -1,     /* as ALLOWED (default) */
    KORB_SHORT_BLOCKS_ALLOWED = 0,   /* allowed (`korb --short`); in joint stereo coupled */
    KORB_SHORT_BLOCKS_COUPLED = 1,   /* both channels switch together */
    KORB_SHORT_BLOCKS_NONE = 2,      /* long blocks only (`korb --noshort`) */
    KORB_SHORT_BLOCKS_ONLY = 3       /* short blocks only (`korb --allshort`) */
} korb_short_blocks;
/* The block switching policy, a korb_short_blocks; KORB_ERR_INVALID_TUNING for another. */
KORB_EXPORT int korb_encoder_set_short_blocks(korb_encoder* enc, int policy);

/* The absolute threshold of hearing (ATH): 1 takes it as the only masking
 * (`--athonly`), as the only masking of short blocks (`--athshort`), or not
 * at all (`--noath`); 0 (default) undoes each. */
KORB_EXPORT int korb_encoder_set_ath_only(korb_encoder* enc, int on);
KORB_EXPORT int korb_encoder_set_ath_short_only(korb_encoder* enc, int on);
KORB_EXPORT int korb_encoder_set_ath_off(korb_encoder* enc, int on);
/* The ATH formula 0..5 (`--athtype`); -1 (default) lets the rate control choose. */
KORB_EXPORT int korb_encoder_set_ath_type(korb_encoder* enc, int type);
/* Lowers the ATH by db, finite (`--athlower`; a negative value raises it). */
KORB_EXPORT int korb_encoder_set_ath_lower(korb_encoder* enc, float db);
/* The ATH's adjustment to the loudness, type 1..3, 0 for none
 * (`--athaa-type`), -1 (default) lets the rate control choose. */
KORB_EXPORT int korb_encoder_set_ath_adjust_type(korb_encoder* enc, int type);
/* How the adjustment approximates the loudness, 1 or 2 (`--athaa-loudapprox`; default 2). */
KORB_EXPORT int korb_encoder_set_ath_loudness_approx(korb_encoder* enc, int approx);
/* The adjustment's sensitivity in dB, finite (`--athaa-sensitivity`). */
KORB_EXPORT int korb_encoder_set_ath_sensitivity(korb_encoder* enc, float db);

/* Factor of one channel's samples, 0 left, 1 right, on top of
 * korb_encoder_set_scale; finite and within -1000000..1000000 (default 1).
 * KORB_ERR_INVALID_CHANNELS for another channel. */
KORB_EXPORT int korb_encoder_set_channel_scale(korb_encoder* enc, int channel, float scale);
/* Width of the lowpass and highpass transition bands in Hz, 0 or more
 * (`--lowpass-width`, `--highpass-width`); -1 (default) lets the encoder choose. */
KORB_EXPORT int korb_encoder_set_lowpass_width(korb_encoder* enc, int hz);
KORB_EXPORT int korb_encoder_set_highpass_width(korb_encoder* enc, int hz);

/* Mid/side coding: 1 forces it on every joint stereo frame (`-m f`, which
 * also asks for KORB_JOINT_STEREO); 0 (default) chooses per frame. */
KORB_EXPORT int korb_encoder_set_force_mid_side(korb_encoder* enc, int on);
/* 1: the encoder chooses between stereo and joint stereo by the signal (`-m a`). */
KORB_EXPORT int korb_encoder_set_auto_mid_side(korb_encoder* enc, int on);
/* The target compression ratio of CBR, finite and at least 1 (`--comp`); it
 * takes precedence over a bitrate. */
KORB_EXPORT int korb_encoder_set_compression_ratio(korb_encoder* enc, float ratio);
/* 1: VBR keeps the minimum bitrate also for frames below the ATH, which it
 * otherwise codes at the lowest (`-F`); 0 (default). */
KORB_EXPORT int korb_encoder_set_vbr_strict_minimum(korb_encoder* enc, int on);
/* 1: the bit reservoir keeps within the standard's limits on a granule's
 * bits (`--strictly-enforce-ISO`); 0 (default). */
KORB_EXPORT int korb_encoder_set_iso_limits(korb_encoder* enc, int on);
/* How the outer loop compares two quantizations, 0..8 (`-X`; default 0). */
KORB_EXPORT int korb_encoder_set_noise_comparison(korb_encoder* enc, int comparison);
/* 1: the variable-bitrate modes leave the top scalefactor band unmeasured (`-Y`). */
KORB_EXPORT int korb_encoder_set_ignore_top_band(korb_encoder* enc, int on);
/* 1: the strongest noise shaping at every quality; each `--xtpsytune` and
 * the presets standard and extreme flip it, so a caller mirroring a command
 * line passes whether it was given an odd number of times. */
KORB_EXPORT int korb_encoder_set_strong_noise_shaping(korb_encoder* enc, int on);
/* The tonality estimation limit in Hz, 1 or more (`--cwlimit`). */
KORB_EXPORT int korb_encoder_set_tonality_limit(korb_encoder* enc, int hz);
/* 1 (default): the psychoacoustic model uses temporal masking (`--notemp` is 0). */
KORB_EXPORT int korb_encoder_set_temporal_masking(korb_encoder* enc, int on);
/* The interchannel masking ratio, 0..1 (`--interch`); taken as the program
 * takes it, though no stage of the encoder reads it today. */
KORB_EXPORT int korb_encoder_set_interchannel_ratio(korb_encoder* enc, float ratio);
/* The masking adjustment in dB, finite (`--tune`). */
KORB_EXPORT int korb_encoder_set_tune(korb_encoder* enc, float db);
/* The tuned psychoacoustic model (`--xtpsytune`, 1) and its safe joint
 * stereo (`--xtsafejoint`, 1); 0 (default) for each. */
KORB_EXPORT int korb_encoder_set_tuned_model(korb_encoder* enc, int on);
KORB_EXPORT int korb_encoder_set_tuned_safe_joint(korb_encoder* enc, int on);

typedef enum korb_mask_band {
    KORB_MASK_BASS = 0,    /* `--xt-bass` */
    KORB_MASK_ALTO = 1,    /* `--xt-alto` */
    KORB_MASK_TREBLE = 2,  /* `--xt-treble` */
    KORB_MASK_SFB21 = 3    /* `--xt-sfb21`, on top of the treble */
} korb_mask_band;
/* Adds a masking adjustment of the tuned model to a band: a step of 0.25 dB,
 * -32..31, combined bit by bit (or, as six-bit two's complements) with the
 * band's steps so far, as the options and presets have always combined them. */
KORB_EXPORT int korb_encoder_add_mask_step(korb_encoder* enc, int band, int step);
/* The mid/side masking fix of the psychoacoustic models, finite
 * (`--xtmsfix`); 0 or below: none. */
KORB_EXPORT int korb_encoder_set_ms_mask_fix(korb_encoder* enc, double fix);
/* 1: the encoder measures the loudness and peak of what it codes for
 * ReplayGain, and the version 2 tag keeps room for the gains (`--replaygain`). */
KORB_EXPORT int korb_encoder_set_replay_gain(korb_encoder* enc, int on);

/* Receives a printf format and its arguments, for one line or part of one. */
typedef void (*korb_message_sink)(const char* format, va_list args);
/* Where the encoder's messages go: info (the configuration report and
 * notices), debug, and error messages; NULL (default) writes to standard error. */
KORB_EXPORT int korb_encoder_set_message_sinks(korb_encoder* enc, korb_message_sink info,
                                               korb_message_sink debug, korb_message_sink error);

/* A new encoder with the settings and tags of another (configured or not),
 * itself not configured; NULL when memory is exhausted or from is NULL. For
 * encoding several streams of one configuration side by side. */
KORB_EXPORT korb_encoder* korb_encoder_clone(const korb_encoder* from);

/* ---- More tags: as the tag calls above, refused once the file's samples began. ---- */

#define KORB_PICTURE_MAX (16 * 1024 * 1024)  /* bytes of a front cover */

/* The album artist (TPE2), which only the version 2 tag holds; it asks for one. */
KORB_EXPORT int korb_encoder_set_album_artist(korb_encoder* enc, const char* utf8);
/* The front cover: the bytes (copied) of a JPEG or PNG picture of at most
 * KORB_PICTURE_MAX bytes, its MIME type taken from them (korb_picture_mime);
 * it asks for the version 2 tag. Size 0 takes the picture away.
 * KORB_ERR_INVALID_PICTURE for other bytes. */
KORB_EXPORT int korb_encoder_set_front_cover(korb_encoder* enc, const uint8_t* bytes, size_t size);
/* "image/jpeg" or "image/png" by the bytes' signature, NULL for others. */
KORB_EXPORT const char* korb_picture_mime(const uint8_t* bytes, size_t size);
/* 1: the version 2 tag gets 128 bytes of padding (`--pad-id3v2`), and
 * KORB_ID3_V1_ONLY gives way to KORB_ID3_AUTO; 0 (default): none. */
KORB_EXPORT int korb_encoder_set_id3v2_padding(korb_encoder* enc, int on);
/* 1: the version 1 fields are padded with spaces instead of zeros
 * (`--space-id3v1`), and KORB_ID3_V2_ONLY gives way to KORB_ID3_AUTO. */
KORB_EXPORT int korb_encoder_set_id3v1_spaces(korb_encoder* enc, int on);
/* Calls back with every genre's number and name, in alphabetical order. */
typedef void (*korb_genre_callback)(int number, const char* name, void* user);
KORB_EXPORT void korb_list_genres(korb_genre_callback callback, void* user);
/* Input samples per channel of the file, when known: the progress display's
 * estimate of its frames (korb_encoder_get_estimated_frames); 0 to 4294967294,
 * or -1 (default) for unknown. As a tag, per file. */
KORB_EXPORT int korb_encoder_set_sample_count(korb_encoder* enc, int64_t samples);

/* ---- Several output files of one encoder ---- */

/* Ends the file's stream as korb_encoder_flush does, but keeps the samples
 * the encoder holds for the next file (korb_encoder_start_next_file), so
 * that the files play one after the other without a gap (`korb --nogap`).
 * The header frame's delay and padding would tell a player to cut samples
 * that belong to the music, so a stream with one is refused
 * (KORB_ERR_HEADER_FRAME_ON): configure such a list without it. */
KORB_EXPORT int korb_encoder_flush_continuing(korb_encoder* enc, uint8_t* out, int capacity);
/* After either flush: the next file begins. After korb_encoder_flush_continuing
 * its stream goes on from the samples kept; after korb_encoder_flush a fresh
 * stream starts. Tags (which keep their values) and the sample count may be
 * set again until its first samples; the settings stay. KORB_ERR_NOT_FLUSHED
 * before a flush. */
KORB_EXPORT int korb_encoder_start_next_file(korb_encoder* enc);

/* ---- What the `korb` program shows ---- */

/* The settled input rate and channels. */
KORB_EXPORT int korb_encoder_get_input_rate(const korb_encoder* enc);
KORB_EXPORT int korb_encoder_get_channels(const korb_encoder* enc);
/* 1 when mid/side coding is forced (korb_encoder_set_force_mid_side), else 0. */
KORB_EXPORT int korb_encoder_get_mid_side_forced(const korb_encoder* enc);
/* The settled compression ratio into *ratio (an estimate for VBR). */
KORB_EXPORT int korb_encoder_get_compression_ratio(const korb_encoder* enc, double* ratio);
/* The file's frames estimated from its sample count; 0 when unknown. */
KORB_EXPORT int korb_encoder_get_estimated_frames(const korb_encoder* enc);
/* The kbps of bitrate index 1..14 of an MPEG version (10, 20, 25, as
 * korb_encoder_get_mpeg_version); KORB_ERR_INVALID_BITRATE for another index
 * or version. */
KORB_EXPORT int korb_mpeg_bitrate(int mpeg_version, int index);

#define KORB_HISTOGRAM_BITRATES 14  /* bitrate indexes 1..14 */
/* The frames of the file so far by bitrate, for a histogram: per entry (the
 * indexes 1..14 of the stream's bitrate table) its kbps and its frames, and
 * its two-channel frames by their stereo coding, mode_frames[entry * 4 + m]
 * with m 0 left/right, 1 left/right with intensity, 2 mid/side, 3 mid/side
 * with intensity; mode_totals[m] sums them over the entries. Any array may
 * be NULL; the others take KORB_HISTOGRAM_BITRATES, 4 * that, and 4 ints. */
KORB_EXPORT int korb_encoder_get_histogram(const korb_encoder* enc, int* kbps, int* frames, int* mode_frames,
                                           int* mode_totals);

/* The configuration report of `korb` ("KORB version ...", resampling,
 * filters, warnings) through the info sink; with verbose 1 also the internal
 * settings that `korb --verbose` shows. */
KORB_EXPORT int korb_encoder_print_configuration(const korb_encoder* enc, int verbose);
/* The project's address, "https://korb-mp3.org/". */
KORB_EXPORT const char* korb_project_address(void);
/* 1 when text[0..size) is well-formed UTF-8 (no overlong forms, surrogates,
 * nor values above U+10FFFF), as the tag calls want it; else 0. */
KORB_EXPORT int korb_utf8_is_well_formed(const char* text, size_t size);

/* ---- ReplayGain (korb_encoder_set_replay_gain): the EBU R128 loudness of
 * the coded samples, as gains relative to -18 LUFS. ---- */

typedef struct korb_replay_gain {
    int track_known;       /* 0 when no 400 ms block reaches the gates (silence, or too short) */
    double track_gain_db;
    double track_peak;     /* the largest sample magnitude, 1.0 = full scale */
    int album_known;
    double album_gain_db;
    double album_peak;
} korb_replay_gain;

/* After a flush: the track part of the file just ended (album_known 0).
 * KORB_ERR_NOT_FLUSHED before the first flush, KORB_ERR_NO_REPLAY_GAIN when
 * the encoder does not measure, KORB_ERR_OUT_OF_MEMORY when memory ran out
 * for a measurement. */
KORB_EXPORT int korb_encoder_get_track_gain(const korb_encoder* enc, korb_replay_gain* gain);
/* After a flush: the album part over every file ended so far (track_known 0),
 * their blocks gated together and the largest peak; errors as above. */
KORB_EXPORT int korb_encoder_get_album_gain(const korb_encoder* enc, korb_replay_gain* gain);
/* Writes the known parts of gain into a finished file of this encoder
 * (opened for reading and writing): the TXXX frames REPLAYGAIN_TRACK_GAIN,
 * _TRACK_PEAK, _ALBUM_GAIN and _ALBUM_PEAK into the room of its version 2
 * tag, and the radio and audiophile gains and the peak of its header frame.
 * Nothing in the file moves. KORB_ERR_FILE when the tag has no room or a
 * file operation fails. */
KORB_EXPORT int korb_write_replay_gain_to_file(FILE* file, const korb_replay_gain* gain);

#ifdef __cplusplus
}
#endif

#endif /* KORB_KORB_H */
