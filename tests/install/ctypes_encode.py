"""A Python program of a library user: encodes a 16-bit WAVE file into an MP3
file through the installed shared libkorb, loaded with ctypes.

    ctypes_encode.py LIBKORB IN.wav OUT.mp3 SETTING VALUE

SETTING is "bitrate" (CBR at VALUE kbps, as `korb -b VALUE`), "vbr" (VBR
at quality VALUE, as `korb -V VALUE`) or "preset" (the preset named VALUE,
as `korb --preset VALUE`). The header frame is placed over its
reservation once the stream is complete. Exits with status 1 and the error's
name when a call fails."""

import ctypes
import sys
import wave

KORB_VBR = 2
BLOCK = 1152


def main(library, wav_path, mp3_path, setting, value):
    korb = ctypes.CDLL(library)
    korb.korb_encoder_new.restype = ctypes.c_void_p
    korb.korb_strerror.restype = ctypes.c_char_p
    korb.korb_version.restype = ctypes.c_char_p
    enc = ctypes.c_void_p(korb.korb_encoder_new())
    if not enc:
        sys.exit("korb_encoder_new failed")

    def call(name, *args):
        result = getattr(korb, name)(enc, *args)
        if result < 0:
            sys.exit("%s: %s" % (name, korb.korb_strerror(result).decode()))
        return result

    with wave.open(wav_path, "rb") as wav:
        if wav.getsampwidth() != 2:
            sys.exit("16-bit WAVE files only")
        channels = wav.getnchannels()
        call("korb_encoder_set_input_rate", wav.getframerate())
        call("korb_encoder_set_channels", channels)
        if setting == "bitrate":
            call("korb_encoder_set_bitrate", int(value))
        elif setting == "vbr":
            call("korb_encoder_set_rate_control", KORB_VBR)
            call("korb_encoder_set_vbr_quality", int(value))
        elif setting == "preset":
            call("korb_encoder_set_preset_name", value.encode())
        else:
            sys.exit("unknown setting " + setting)
        call("korb_encoder_configure")

        capacity = call("korb_encoder_max_output_bytes", BLOCK)
        out = ctypes.create_string_buffer(capacity)
        stream = bytearray()
        while True:
            pcm = wav.readframes(BLOCK)  # little-endian 16-bit, as the machine's own
            if not pcm:
                break
            count = len(pcm) // (2 * channels)
            samples = ctypes.create_string_buffer(pcm, len(pcm))
            written = call("korb_encode_int16_interleaved", samples, count, out, capacity)
            stream += out.raw[:written]
    written = call("korb_encoder_flush", out, capacity)
    stream += out.raw[:written]

    tag_bytes = call("korb_encoder_get_id3v2_tag", None, 0)
    length = call("korb_encoder_get_header_frame", None, 0)
    frame = ctypes.create_string_buffer(length)
    call("korb_encoder_get_header_frame", frame, length)
    stream[tag_bytes:tag_bytes + length] = frame.raw
    with open(mp3_path, "wb") as mp3:
        mp3.write(stream)
    korb.korb_encoder_free(enc)
    print(korb.korb_version().decode())


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    main(*sys.argv[1:])
