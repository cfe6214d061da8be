#include "cuesheet_names.h"

#include <cstdio>

#include "frontend_options.h"

namespace korb {

namespace {

std::string two_digits(int k) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", k);
    return text;
}

// A text of the sheet as part of a file name: folder separators become '-',
// and a text that is only "." or ".." cannot name a folder above.
std::string name_part(const std::optional<std::string>& text) {
    if (!text) return {};
    std::string part = *text;
    for (char& c : part)
        if (c == '/' || c == '\\') c = '-';
    if (part == "." || part == "..") part.assign(part.size(), '-');
    return part;
}

std::string base_name(const std::string& output_name, int k) {
    size_t last = output_name.rfind('/');
    size_t name_start = last == std::string::npos ? 0 : last + 1;
    return output_name.substr(0, name_start) + two_digits(k) + output_name.substr(name_start) + ".mp3";
}

std::string rule_name(const std::string& rule, const Cuesheet& sheet, int k) {
    const CueTrack& track = sheet.entries[k];
    const CueTrack& disc = sheet.entries[0];
    std::string name;
    for (size_t i = 0; i < rule.size(); ++i) {
        char c = rule[i];
        if (c != '%' && c != '$') {
            name.push_back(c);
            continue;
        }
        // An unknown escape, or one at the end of the rule, ends the name.
        if (++i == rule.size()) break;
        char selector = rule[i];
        if (selector == c)
            name.push_back(c);
        else if (selector == 't')
            name += name_part(track.title);
        else if (selector == 'p')
            name += name_part(track.performer);
        else if (selector == 'T')
            name += name_part(disc.title);
        else if (selector == 'P')
            name += name_part(disc.performer);
        else if (selector == 'n')
            name += two_digits(k);
        else
            break;
    }
    // A text the sheet lacks must not turn a relative rule ("%P/%t.mp3") into
    // a name under the root folder.
    if (rule.empty() || rule[0] != '/') name.erase(0, name.find_first_not_of('/'));
    return name;
}

}  // namespace

std::string cuesheet_output_name(const CuesheetArgs& args, const Cuesheet& sheet, int k) {
    std::string name = args.base_name_mode ? base_name(args.output_name, k)
                                           : rule_name(args.output_name, sheet, k);
    if (name.size() > PATH_BUFFER_SIZE - 1) name.resize(PATH_BUFFER_SIZE - 1);
    return name;
}

}  // namespace korb
