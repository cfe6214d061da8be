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
    KORB_ERR_INVALID_SCALE = -20,        /* a scale that is not finite and above 0 */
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
    KORB_ERR_INTERNAL = -32              /* an unexpected failure inside the library */
} korb_error;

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
/* Factor applied to every sample, finite and above 0 (default 1). */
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

#ifdef __cplusplus
}
#endif

#endif /* KORB_KORB_H */
