// Fuzz target: any bytes as a cuesheet. The reader, the track starts and
// ends, the sample positions and the output names must hold for every sheet.
#include <cstdint>
#include <cstdio>
#include <string>

#include "cuesheet.h"
#include "cuesheet_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace korb;
    if (size == 0) return 0;
    // The first byte picks the reader's options and a rate; the rest is the sheet.
    const bool same_folder = data[0] & 1;
    const int rate = (data[0] & 2) ? 44100 : 32000 + data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    FILE* stream = fmemopen(text.data(), text.size(), "rb");
    if (!stream) return 0;
    std::unique_ptr<Cuesheet> sheet = cuesheet_read(stream, "/fuzz/dir/cd.cue", same_folder);
    std::fclose(stream);
    if (!sheet) return 0;

    const int tracks = sheet->track_count();
    if (static_cast<int>(sheet->entries.size()) != tracks + 1) __builtin_trap();
    CuesheetArgs args;
    args.output_name = "%n %t %p %T %P $$ %%.mp3";
    for (int k = 0; k <= tracks + 1 && k < 200; ++k) {
        for (bool gap_removal : {false, true}) {
            int start = cuesheet_track_start(*sheet, k, gap_removal);
            int end = cuesheet_track_end(*sheet, k, gap_removal);
            if (start != CUE_NO_TIME && cue_time_text(start).size() < 8) __builtin_trap();
            if (start != CUE_NO_TIME) (void)cue_time_to_samples(start, rate);
            if (end != CUE_NO_TIME && end != CUE_END_OF_FILE) (void)cue_time_to_samples(end, rate);
        }
        if (k < 1 || k > tracks) continue;
        for (bool rule : {false, true}) {
            args.base_name_mode = !rule;
            std::string name = cuesheet_output_name(args, *sheet, k);
            if (name.size() >= 1000) __builtin_trap();
            // Texts of the sheet never add a folder to a rule's name.
            if (rule && name.find('/') != std::string::npos) __builtin_trap();
        }
    }
    return 0;
}
