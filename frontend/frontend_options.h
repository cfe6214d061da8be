// The front end's own settings outside the encoder's settings record: parsed
// once, then handed by reference to whatever reads them.
#pragma once

namespace korb {

struct Console;

enum InputFormat : int {
    INPUT_NONE = 0,  // not decided; the header decides (WAVE, AIFF or raw)
    INPUT_RAW = 1,
    INPUT_WAVE = 2,
    INPUT_AIFF = 3,
    INPUT_MP1 = 4,
    INPUT_MP2 = 5,
    INPUT_MP3 = 6,
    INPUT_OGG = 7,
    INPUT_APE = 8,
    INPUT_FLAC = 9,
};

// Bits of FrontEndOptions::tag_fields_given: the tag fields of the command
// line, which an MPEG input's own tags leave alone.
constexpr unsigned GIVEN_TITLE = 1u << 0;
constexpr unsigned GIVEN_ARTIST = 1u << 1;
constexpr unsigned GIVEN_ALBUM = 1u << 2;
constexpr unsigned GIVEN_YEAR = 1u << 3;
constexpr unsigned GIVEN_COMMENT = 1u << 4;
constexpr unsigned GIVEN_TRACK = 1u << 5;
constexpr unsigned GIVEN_GENRE = 1u << 6;

constexpr int PATH_BUFFER_SIZE = 1000;
constexpr int NOGAP_MAX_FILES = 200;
constexpr int MP3_BUFFER_SIZE = 16384;

struct FrontEndOptions {
    int silent_level = 0;        // <10 start lines, <1 progress, <=-10 internal report
    bool show_histogram = true;
    float update_interval = 0;   // seconds; 0: progress every 50 frames
    int decode_delay = 0;
    bool decode_delay_set = false;
    bool raw_output = false;
    bool swap_bytes = false;
    InputFormat input_format = INPUT_NONE;  // as an option or the input's name gave it
    int raw_bit_width = 16;
    bool tag_by_input = false;
    bool picture_given = false;  // --ti: the input's own picture is not taken
    unsigned tag_fields_given = 0;
    // The display on standard error that every file and track of the run
    // shares; the driver makes it (null: messages are written as they are).
    Console* console = nullptr;
    // Stored by --signed/--unsigned/--little-endian/--big-endian; nothing reads them.
    int raw_signed = 1;
    int raw_big_endian = 0;
};

}  // namespace korb
