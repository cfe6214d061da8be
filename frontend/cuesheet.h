// Cuesheets: reading the tracks, index points and texts of a sheet, and
// turning its index times into sample positions.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korb {

// A packed index time is minutes * 65536 + seconds * 256 + frames (75 frames a
// second), each field one byte. -1 is "no time"; CUE_END_OF_FILE marks a track
// that runs to the end of its file.
constexpr int CUE_NO_TIME = -1;
constexpr int CUE_END_OF_FILE = static_cast<int>(0xFF000000u);
constexpr int CUE_FRAMES_PER_SECOND = 75;

// Longest line read; the rest of a longer line is skipped.
constexpr size_t CUE_LINE_LIMIT = 4095;
// Longest FILE name kept.
constexpr size_t CUE_FILE_NAME_LIMIT = 259;
// INDEX numbers of a sheet are two digits; a larger one is ignored.
constexpr int CUE_INDEX_LIMIT = 99;

struct CueTrack {
    // The audio file in effect at the track's INDEX 01 line (at its TRACK line
    // while it has none), and at its INDEX 00 line: a sheet with one file per
    // track keeps a track's gap at the end of the previous track's file.
    std::string file;
    std::string gap_file;
    int number = 0;    // as written on the TRACK line; in the disc entry, the number of tracks
    std::optional<std::string> title;
    std::optional<std::string> performer;
    std::optional<std::string> date;   // REM DATE
    std::optional<std::string> genre;  // REM GENRE
    int index_count = 0;               // 1 + the highest INDEX number seen
    std::vector<int> index_times;      // packed times by INDEX number, CUE_NO_TIME where none
};

struct Cuesheet {
    // Entry 0 describes the disc, entries 1..n the tracks in the order of their TRACK lines.
    std::vector<CueTrack> entries;
    // What the reader skipped or could not use, one line each with its line number.
    std::vector<std::string> warnings;
    int track_count() const { return entries.empty() ? 0 : entries[0].number; }
};

// The next word of a line, from cursor on: leading spaces are skipped; a
// space outside double quotes, a line feed, a carriage return, a NUL or the
// end of the text ends it. A double quote toggles quoting and is dropped; a
// backslash before a double quote gives the quote, any other backslash stays.
// The cursor moves past the word and the space that ended it.
std::string cue_next_word(const char*& cursor, const char* end);

// Reads the sheet. With same_folder the audio files are taken from the
// sheet's own folder, whatever folder a FILE line names. A relative FILE name
// that does not exist from the working directory is looked up next to the
// sheet. The texts are UTF-8: those of a sheet that is not valid UTF-8 are
// read as Latin-1. Null when the sheet cannot be read.
std::unique_ptr<Cuesheet> cuesheet_load(const std::string& name, bool same_folder);
// The same from an open stream; name is the sheet's own name, for its folder.
std::unique_ptr<Cuesheet> cuesheet_read(FILE* stream, const std::string& name, bool same_folder);

// Where track k (1..n) starts: at its INDEX 01, or CUE_NO_TIME when it has
// none. Without gap removal a gap that cannot end the previous track (the
// track is the first of its file, a hidden first track included) starts this
// one: then the track starts at its INDEX 00.
int cuesheet_track_start(const Cuesheet& sheet, int k, bool gap_removal);
// Where track k ends: CUE_END_OF_FILE when it is the last track of the sheet
// or of its file; else the next track's INDEX 01, or with gap removal its
// INDEX 00 when it has one in this file. CUE_NO_TIME when k is no track or
// the next track has no INDEX 01.
int cuesheet_track_end(const Cuesheet& sheet, int k, bool gap_removal);

// The sample position of a packed time at the rate: whole seconds times the
// rate plus frames times the whole part of rate / 75. Saturates at 2^32 - 1.
uint32_t cue_time_to_samples(int packed, int rate_hz);
// "mm:ss:ff".
std::string cue_time_text(int packed);

}  // namespace korb
