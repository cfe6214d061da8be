#include "cuesheet_names.h"

#include <climits>
#include <cstdio>
#include <vector>

#include "frontend_options.h"

namespace korb {

namespace {

// The longest name of one folder or file, and of the whole path.
constexpr size_t COMPONENT_LIMIT = NAME_MAX;
constexpr size_t PATH_LIMIT = PATH_BUFFER_SIZE - 1;

std::string two_digits(int k) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", k);
    return text;
}

std::string base_name(const std::string& output_name, int k) {
    size_t last = output_name.rfind('/');
    size_t name_start = last == std::string::npos ? 0 : last + 1;
    return output_name.substr(0, name_start) + two_digits(k) + output_name.substr(name_start) + ".mp3";
}

// A piece of a name: a literal part of the rule, or a text of the sheet.
struct NamePiece {
    std::string text;
    bool inserted = false;
};
// What lies between two of the rule's own slashes.
using Component = std::vector<NamePiece>;

// A text of the sheet as part of a file name: folder separators become '-',
// so that only the rule's own slashes make folders.
NamePiece inserted_text(const std::optional<std::string>& text) {
    NamePiece piece{text.value_or(std::string()), true};
    for (char& c : piece.text)
        if (c == '/' || c == '\\') c = '-';
    return piece;
}

// The rule cut into components, its escapes replaced.
std::vector<Component> rule_components(const std::string& rule, const Cuesheet& sheet, int k) {
    const CueTrack& track = sheet.entries[k];
    const CueTrack& disc = sheet.entries[0];
    std::vector<Component> components(1);
    auto literal = [&](const std::string& text) {
        Component& component = components.back();
        if (component.empty() || component.back().inserted) component.push_back({});
        component.back().text += text;
    };
    for (size_t i = 0; i < rule.size(); ++i) {
        char c = rule[i];
        if (c == '/') {
            components.emplace_back();
            continue;
        }
        if (c != '%' && c != '$') {
            literal(std::string(1, c));
            continue;
        }
        // An unknown escape, or one at the end of the rule, ends the name.
        if (++i == rule.size()) break;
        char selector = rule[i];
        if (selector == c)
            literal(std::string(1, c));
        else if (selector == 't')
            components.back().push_back(inserted_text(track.title));
        else if (selector == 'p')
            components.back().push_back(inserted_text(track.performer));
        else if (selector == 'T')
            components.back().push_back(inserted_text(disc.title));
        else if (selector == 'P')
            components.back().push_back(inserted_text(disc.performer));
        else if (selector == 'n')
            literal(two_digits(k));
        else
            break;
    }
    return components;
}

size_t length(const Component& component) {
    size_t n = 0;
    for (const NamePiece& piece : component) n += piece.text.size();
    return n;
}

size_t path_length(const std::vector<Component>& components) {
    size_t n = components.size() - 1;  // the slashes
    for (const Component& component : components) n += length(component);
    return n;
}

// Drops the last character of the longest inserted text among the pieces;
// false when every inserted text is empty. Texts are UTF-8, so a character
// is its lead byte and the continuation bytes after it.
bool shorten_longest_text(std::vector<NamePiece*>& pieces) {
    NamePiece* longest = nullptr;
    for (NamePiece* piece : pieces)
        if (piece->inserted && !piece->text.empty() && (!longest || piece->text.size() > longest->text.size()))
            longest = piece;
    if (!longest) return false;
    std::string& text = longest->text;
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty()) text.pop_back();
    return true;
}

// Shortens the inserted texts until every component and the whole path fit
// the system's limits. A rule whose own text is too long stays so.
void fit_limits(std::vector<Component>& components) {
    std::vector<NamePiece*> all;
    for (Component& component : components) {
        std::vector<NamePiece*> own;
        for (NamePiece& piece : component) own.push_back(&piece);
        while (length(component) > COMPONENT_LIMIT && shorten_longest_text(own)) {
        }
        all.insert(all.end(), own.begin(), own.end());
    }
    while (path_length(components) > PATH_LIMIT && shorten_longest_text(all)) {
    }
}

bool has_inserted_text(const Component& component) {
    for (const NamePiece& piece : component)
        if (piece.inserted) return true;
    return false;
}

// A component that an inserted text made empty, the current or parent
// folder, or hidden (a dot the rule itself puts first is the user's).
bool is_unsafe(const Component& component, const std::string& text) {
    if (!has_inserted_text(component)) return false;
    const bool rule_dot = !component.empty() && !component[0].inserted && component[0].text[0] == '.';
    return text.empty() || text == "." || text == ".." || (text[0] == '.' && !rule_dot);
}

// The name from the fitted components. An unsafe folder loses its leading
// dots to '-', or is left out when empty; an unsafe file name, or one that
// would be standard output, becomes the number form of the base-name mode.
std::string join_components(const std::vector<Component>& components, int k) {
    std::string name;
    for (size_t i = 0; i < components.size(); ++i) {
        const Component& component = components[i];
        std::string text;
        for (const NamePiece& piece : component) text += piece.text;
        const bool file = i + 1 == components.size();
        if (file) {
            if (is_unsafe(component, text) || (has_inserted_text(component) && name.empty() && text == "-"))
                text = base_name("", k);
            name += text;
        } else if (!is_unsafe(component, text)) {
            name += text + "/";
        } else if (!text.empty()) {
            for (size_t at = 0; at < text.size() && text[at] == '.'; ++at) text[at] = '-';
            name += text + "/";
        }
    }
    return name;
}

std::string rule_name(const std::string& rule, const Cuesheet& sheet, int k) {
    std::vector<Component> components = rule_components(rule, sheet, k);
    fit_limits(components);
    return join_components(components, k);
}

}  // namespace

std::string cuesheet_output_name(const CuesheetArgs& args, const Cuesheet& sheet, int k) {
    std::string name = args.base_name_mode ? base_name(args.output_name, k)
                                           : rule_name(args.output_name, sheet, k);
    if (name.size() > PATH_LIMIT) name.resize(PATH_LIMIT);
    return name;
}

}  // namespace korb
