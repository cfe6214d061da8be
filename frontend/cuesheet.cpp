/*
 * Turns the text of a cuesheet into a Cuesheet and works out where its tracks start and end.
 * cuesheet_read passes the lines one by one to a SheetReader, which splits them with cue_next_word
 * and stores what they say under the current entry, so the order of the lines decides what belongs
 * to what. The track count goes into entry 0 after the last line, and the start and end functions
 * rely on it. Times stay packed until cue_time_to_samples, which knows no markers: CUE_NO_TIME and
 * CUE_END_OF_FILE have to be sorted out before it is called.
 */
#include "cuesheet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "text_encoding.h"

namespace korb {

namespace {

// The integer value of a word as an integer conversion reads it: leading
// digits after an optional sign, 0 for none, saturated at the int range.
int word_number(const std::string& word) {
    long value = std::strtol(word.c_str(), nullptr, 10);
    // Needed where long is wider than int: 4294967297 would otherwise turn into 1.
    return static_cast<int>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

// The decimal digits from *cursor on, as long as the value fits a byte of a
// packed time; false when there are none or the value does not fit.
bool read_time_field(const char*& cursor, const char* end, int& value) {
    const char* start = cursor;
    value = 0;
    while (cursor < end && *cursor >= '0' && *cursor <= '9') {
        value = value * 10 + (*cursor - '0');
        // Checked after each digit, so value is at most 2559 here and cannot overflow however long
        // the word is. Leading zeros are accepted in any number.
        if (value > 255) return false;
        ++cursor;
    }
    return cursor > start;
}

// "mm:ss:ff" (at least 8 characters, every field an unsigned decimal number
// that fits its byte) packed, else CUE_NO_TIME.
int pack_time(const std::string& word) {
    // "1:02:03" has 7 characters and is refused, while "100:00:00" passes. "03:25:40" gives 3 *
    // 65536 + 25 * 256 + 40 = 203048.
    if (word.size() < 8) return CUE_NO_TIME;
    const char* cursor = word.data();
    const char* end = cursor + word.size();
    int minutes = 0, seconds = 0, frames = 0;
    // The test for the end has to come before the colon is read, and reading it also moves the
    // cursor to the next field.
    if (!read_time_field(cursor, end, minutes) || cursor == end || *cursor++ != ':') return CUE_NO_TIME;
    if (!read_time_field(cursor, end, seconds) || cursor == end || *cursor++ != ':') return CUE_NO_TIME;
    if (!read_time_field(cursor, end, frames) || cursor != end) return CUE_NO_TIME;
    return minutes * 65536 + seconds * 256 + frames;
}

// Packed times in frames, for comparing them.
int64_t time_in_frames(int packed) {
    // Packed values do not sort by time, because seconds may go up to 255: "00:75:00" is 5625
    // frames and "01:10:00" only 5250, yet the second has the larger packed value.
    auto bits = static_cast<uint32_t>(packed);
    return ((bits >> 16 & 0xFF) * 60 + (bits >> 8 & 0xFF)) * CUE_FRAMES_PER_SECOND + (bits & 0xFF);
}

size_t last_separator(const std::string& path) { return path.find_last_of("/\\"); }

// The folder part of the sheet's name, up to and including its last '/' or '\'.
std::string folder_of(const std::string& path) {
    size_t last = last_separator(path);
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

bool exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// State carried from line to line. The sheet and its name are held by reference and must outlive
// the reader. current_file stays in effect for the TRACK and INDEX lines that follow, until the
// next FILE line.
struct SheetReader {
    Cuesheet& sheet;
    const std::string& sheet_name;
    bool same_folder;
    std::string current_file;
    size_t current = 0;  // the entry that TITLE, PERFORMER and INDEX lines belong to
    int line_number = 0;

    void warn(const std::string& what) {
        sheet.warnings.push_back("line " + std::to_string(line_number) + ": " + what);
    }

    std::string audio_file_name(std::string word) {
        if (word.size() > CUE_FILE_NAME_LIMIT) word.resize(CUE_FILE_NAME_LIMIT);
        // Only the last part of the name is kept: for the sheet "cd/a.cue", "C:\rips\a.wav"
        // becomes "cd/a.wav". Nothing checks here that the file exists.
        if (same_folder) {
            size_t last = last_separator(word);
            return folder_of(sheet_name) + (last == std::string::npos ? word : word.substr(last + 1));
        }
        // Ripping programs name the image relative to the sheet.
        bool relative = !word.empty() && word[0] != '/';
        // The working directory takes precedence over the sheet's folder. When neither has the
        // file, the name is returned as written.
        if (relative && !exists(word)) {
            std::string beside_sheet = folder_of(sheet_name) + word;
            if (!folder_of(sheet_name).empty() && exists(beside_sheet)) return beside_sheet;
        }
        return word;
    }

    void add_track(const std::string& number) {
        ++current;
        // The resize may move the entries, so the reference to the new one is taken only
        // afterwards. Position and written number are independent: a sheet that begins with TRACK
        // 05 has it in entry 1.
        if (sheet.entries.size() <= current) sheet.entries.resize(current + 1);
        CueTrack& track = sheet.entries[current];
        track.number = word_number(number);
        track.file = current_file;
    }

    void add_index(const std::string& number_word, const std::string& time_word) {
        int number = word_number(number_word);
        if (number < 0) return;
        if (number > CUE_INDEX_LIMIT) {
            warn("INDEX " + number_word + " ignored (index numbers go up to 99)");
            return;
        }
        if (current == 0) warn("INDEX before the first TRACK ignored");
        int time = pack_time(time_word);
        if (time == CUE_NO_TIME) warn("INDEX time \"" + time_word + "\" is no mm:ss:ff time");
        CueTrack& entry = sheet.entries[current];
        // A FILE line may stand between the two index lines. INDEX 00 under a.wav, then FILE b.wav
        // and INDEX 01, leaves gap_file at a.wav and file at b.wav.
        if (current > 0 && number == 1) entry.file = current_file;
        if (current > 0 && number == 0) entry.gap_file = current_file;
        // From the first index line on, slots 0 and 1 exist. INDEX 03 alone gives four slots, the
        // first three CUE_NO_TIME, and an index_count of 4; so a count of 2 or more does not prove
        // that INDEX 01 has a time.
        if (entry.index_times.empty()) entry.index_times.assign(2, CUE_NO_TIME);
        if (static_cast<int>(entry.index_times.size()) <= number)
            entry.index_times.resize(number + 1, CUE_NO_TIME);
        // The last line for a number wins, even when its time was unusable and CUE_NO_TIME is
        // stored.
        entry.index_times[number] = time;
        entry.index_count = std::max(entry.index_count, number + 1);
    }

    void read_line(const std::string& line) {
        const char* cursor = line.data();
        const char* end = cursor + line.size();
        // Keywords match in capitals only; a line with another keyword is passed over without a
        // warning.
        std::string keyword = cue_next_word(cursor, end);
        if (keyword == "TRACK") {
            std::string number = cue_next_word(cursor, end);
            if (cue_next_word(cursor, end) == "AUDIO") add_track(number);
        } else if (keyword == "TITLE") {
            sheet.entries[current].title = cue_next_word(cursor, end);
        } else if (keyword == "PERFORMER") {
            sheet.entries[current].performer = cue_next_word(cursor, end);
        } else if (keyword == "FILE") {
            current_file = audio_file_name(cue_next_word(cursor, end));
        } else if (keyword == "INDEX") {
            std::string number = cue_next_word(cursor, end);
            add_index(number, cue_next_word(cursor, end));
        } else if (keyword == "REM") {
            std::string field = cue_next_word(cursor, end);
            if (field == "DATE") sheet.entries[current].date = cue_next_word(cursor, end);
            if (field == "GENRE") sheet.entries[current].genre = cue_next_word(cursor, end);
        }
    }
};

// One line without its line feed, at most CUE_LINE_LIMIT bytes of it; false
// at the end of the stream. too_long tells that the rest was skipped.
bool next_line(FILE* stream, std::string& line, bool& too_long) {
    line.clear();
    too_long = false;
    int c = std::getc(stream);
    // Only an end before the first character ends the reading: an empty line, or a last line
    // without a line feed, still counts as a line.
    if (c == EOF) return false;
    for (; c != EOF && c != '\n'; c = std::getc(stream)) {
        if (line.size() < CUE_LINE_LIMIT)
            line.push_back(static_cast<char>(c));
        else
            too_long = true;
    }
    return true;
}

// The texts of a sheet that is not UTF-8 are Latin-1, as sheets written on
// older systems are.
void texts_from_latin1(Cuesheet& sheet) {
    // File names are left as the bytes of the sheet, since they are used as paths.
    for (CueTrack& entry : sheet.entries)
        for (std::optional<std::string>* text : {&entry.title, &entry.performer, &entry.date, &entry.genre})
            if (*text) **text = latin1_to_utf8(**text);
}

}  // namespace

std::string cue_next_word(const char*& cursor, const char* end) {
    auto ends_line = [](char c) { return c == '\n' || c == '\r' || c == '\0'; };
    while (cursor < end && *cursor == ' ') ++cursor;
    std::string word;
    bool quoted = false;
    // The character that ends the line is not passed, so further calls on the same line give empty
    // words. Quotes need not enclose the whole word: ab"c d"e gives "abc de".
    while (cursor < end && !ends_line(*cursor)) {
        char c = *cursor;
        if (c == ' ' && !quoted) {
            ++cursor;
            break;
        }
        ++cursor;
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\\' && cursor < end && *cursor == '"') {
            word.push_back('"');
            ++cursor;
        } else {
            word.push_back(c);
        }
    }
    return word;
}

std::unique_ptr<Cuesheet> cuesheet_read(FILE* stream, const std::string& name, bool same_folder) {
    try {
        auto sheet = std::make_unique<Cuesheet>();
        sheet->entries.resize(1);
        SheetReader reader{*sheet, name, same_folder, {}, 0, 0};
        std::string line;
        bool too_long = false;
        bool utf8 = true;
        while (next_line(stream, line, too_long)) {
            ++reader.line_number;
            // A byte-order mark is no part of the first keyword.
            if (reader.line_number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
            if (too_long)
                reader.warn("longer than " + std::to_string(CUE_LINE_LIMIT) +
                            " characters, the rest of it is ignored");
            utf8 = utf8 && is_valid_utf8(line);
            reader.read_line(line);
        }
        // next_line returns false for a read error as well as for the end; this tells them apart,
        // and a half-read sheet is dropped.
        if (std::ferror(stream)) return nullptr;
        sheet->entries[0].number = static_cast<int>(reader.current);
        // One invalid line makes the whole sheet Latin-1, so the conversion has to wait until
        // every line has been seen.
        if (!utf8) texts_from_latin1(*sheet);
        return sheet;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<Cuesheet> cuesheet_load(const std::string& name, bool same_folder) {
    FILE* stream = std::fopen(name.c_str(), "rb");
    if (!stream) return nullptr;
    std::unique_ptr<Cuesheet> sheet = cuesheet_read(stream, name, same_folder);
    std::fclose(stream);
    return sheet;
}

int cuesheet_track_start(const Cuesheet& sheet, int k, bool gap_removal) {
    if (k < 1 || k > sheet.track_count()) return CUE_NO_TIME;
    const CueTrack& track = sheet.entries[k];
    if (track.index_count < 2) return CUE_NO_TIME;
    int start = track.index_times[1];
    int gap = track.index_times[0];
    // For a later track of the same file, the previous track already runs up to this INDEX 01 and
    // so contains the gap. With INDEX 00 at 00:00:00 and INDEX 01 at 03:00:00, track 1 starts at 0
    // without gap removal and at three minutes with it.
    bool first_of_its_file = k == 1 || sheet.entries[k - 1].file != track.file;
    if (!gap_removal && first_of_its_file && gap != CUE_NO_TIME && start != CUE_NO_TIME &&
        track.gap_file == track.file && time_in_frames(gap) < time_in_frames(start))
        return gap;
    return start;
}

int cuesheet_track_end(const Cuesheet& sheet, int k, bool gap_removal) {
    int n = sheet.track_count();
    if (k < 1 || k > n) return CUE_NO_TIME;
    if (k == n) return CUE_END_OF_FILE;
    const CueTrack& track = sheet.entries[k];
    const CueTrack& next = sheet.entries[k + 1];
    // Comes before the comparison of the files, because the next track's gap may lie at the end of
    // this file while its INDEX 01 is in another. Without gap removal such a track runs to the end
    // of the file, gap included.
    if (gap_removal && next.index_count > 0 && next.index_times[0] != CUE_NO_TIME &&
        next.gap_file == track.file)
        return next.index_times[0];
    if (next.file != track.file) return CUE_END_OF_FILE;
    if (next.index_count < 2) return CUE_NO_TIME;
    return next.index_times[1];
}

uint32_t cue_time_to_samples(int packed, int rate_hz) {
    auto bits = static_cast<uint32_t>(packed);
    int64_t minutes = (bits >> 16) & 0xFF;
    int64_t seconds = (bits >> 8) & 0xFF;
    int64_t frames = bits & 0xFF;
    int64_t rate = std::max(rate_hz, 0);
    // At 44100 Hz a frame is 588 samples, so "00:02:37" gives 88200 + 21756 = 109956. At 8000 Hz
    // the division drops the remainder and a frame counts 106 samples. The 64-bit sum leaves the
    // limit to the clamp below.
    int64_t position = rate * (seconds + 60 * minutes) + frames * (rate / CUE_FRAMES_PER_SECOND);
    return static_cast<uint32_t>(std::min<int64_t>(position, UINT32_MAX));
}

std::string cue_time_text(int packed) {
    auto bits = static_cast<uint32_t>(packed);
    // Enough for the longest text, "255:255:255" and its NUL.
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>((bits >> 16) & 0xFF),
                  static_cast<int>((bits >> 8) & 0xFF), static_cast<int>(bits & 0xFF));
    return text;
}

}  // namespace korb
