/* A C program of a library user, built against an installed libkorb: encodes
 * a stereo tone into an MP3 file through the C interface.
 *   tone_encoder OUT.mp3 FRAMES HZ
 * Sample i of both channels is round(16383.5 * sin(2 pi HZ i / 44100)), fed as
 * interleaved 16-bit samples. Prints the library's version; the status is 0
 * only when every call succeeded. */
#include <korb/korb.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#define RATE 44100
#define BLOCK 1152
#define PI 3.14159265358979323846

static int check(int result, const char* call) {
    if (result < 0) fprintf(stderr, "%s: %s\n", call, korb_strerror(result));
    return result;
}

static int encode(korb_encoder* enc, FILE* out, int frames, double hz) {
    static int16_t pcm[2 * BLOCK];
    const int capacity = korb_encoder_max_output_bytes(enc, BLOCK);
    uint8_t* mp3 = check(capacity, "korb_encoder_max_output_bytes") > 0 ? malloc((size_t)capacity) : NULL;
    int ok = mp3 != NULL;
    for (int pos = 0; ok && pos < frames; pos += BLOCK) {
        const int n = frames - pos < BLOCK ? frames - pos : BLOCK;
        for (int i = 0; i < n; ++i)
            pcm[2 * i] = pcm[2 * i + 1] = (int16_t)lround(16383.5 * sin(2 * PI * hz * (pos + i) / RATE));
        const int written = check(korb_encode_int16_interleaved(enc, pcm, n, mp3, capacity), "korb_encode");
        ok = written >= 0 && fwrite(mp3, 1, (size_t)written, out) == (size_t)written;
    }
    if (ok) {
        const int written = check(korb_encoder_flush(enc, mp3, capacity), "korb_encoder_flush");
        ok = written >= 0 && fwrite(mp3, 1, (size_t)written, out) == (size_t)written;
    }
    free(mp3);
    return ok && check(korb_encoder_write_header_frame_to_file(enc, out), "header frame") == KORB_OK;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fputs("usage: tone_encoder OUT.mp3 FRAMES HZ\n", stderr);
        return 2;
    }
    const int frames = atoi(argv[2]);
    const double hz = atof(argv[3]);

    korb_encoder* enc = korb_encoder_new();
    if (!enc) return 1;
    int ok = check(korb_encoder_set_input_rate(enc, RATE), "input rate") == KORB_OK &&
             check(korb_encoder_set_channels(enc, 2), "channels") == KORB_OK &&
             check(korb_encoder_set_bitrate(enc, 128), "bitrate") == KORB_OK &&
             check(korb_encoder_configure(enc), "configure") == KORB_OK;

    FILE* out = ok ? fopen(argv[1], "w+b") : NULL; /* read back for the header frame */
    ok = out && encode(enc, out, frames, hz);
    if (out && fclose(out) != 0) ok = 0;
    korb_encoder_free(enc);
    printf("%s\n", korb_version());
    return ok ? 0 : 1;
}
