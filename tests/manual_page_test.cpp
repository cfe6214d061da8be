// The manual page as man shows it, held against the option parser's own
// tables and the long help, so that the three cannot drift apart.
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "build_tree.h"
#include "cuesheet_args.h"
#include "captured_stream.h"
#include "help_texts.h"
#include "korb.h"
#include "options.h"
#include "run_program.h"

namespace korb::test {
namespace {

// The options of the cuesheet mode as its usage text lists them (the lines
// that start with an option; the examples are whole command lines).
std::vector<std::string> cuesheet_options() {
    static const std::regex option_line(R"(^  (--[a-z-]+) )");
    std::istringstream lines(written([](FILE* stream) { print_cuesheet_usage(stream); }));
    std::vector<std::string> options;
    std::smatch m;
    for (std::string line; std::getline(lines, line);)
        if (std::regex_search(line, m, option_line)) options.push_back(m[1]);
    return options;
}

// As the cuesheet mode reads a word after the output name, alone or with a
// value for the options that take one.
bool cuesheet_parser_accepts(const std::string& word) {
    const char* argv[] = {word.c_str(), "1"};
    CuesheetArgs args;
    testing::internal::CaptureStderr();
    bool accepted = read_cuesheet_options(args, 1, argv, 0) == 0 || read_cuesheet_options(args, 2, argv, 0) == 0;
    testing::internal::GetCapturedStderr();
    return accepted;
}

std::string page_source() {
    std::ifstream in(build_tree().manual_page);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Plain text with every paragraph on one line, so that no option is broken
// or hyphenated at a line end.
std::string rendered_page() {
    RunResult r = run_command(
        {"groff", "-man", "-Tascii", "-P-cbou", "-rLL=5000n", build_tree().manual_page});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// Everything in the text that is written like an option: "-x..." or
// "--word" standing at the start of a word.
std::vector<std::string> option_words(const std::string& text) {
    static const std::regex option(R"((^|[^A-Za-z0-9-])(--?[A-Za-z?][A-Za-z0-9?-]*))");
    std::vector<std::string> words;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator();
         ++it)
        words.push_back((*it)[2]);
    return words;
}

bool is_long(const std::string& word) { return word.compare(0, 2, "--") == 0; }

// As the parser reads it: a word option by its name ignoring case, a cluster
// of letters by its first letter (the rest may be a value, as in -b128).
bool parser_accepts(const std::string& word) {
    for (const std::string& name : option_names()) {
        if (is_long(word) ? strcasecmp(word.c_str(), name.c_str()) == 0
                          : !is_long(name) && word[1] == name[1])
            return true;
    }
    return false;
}

std::string section(const std::string& text, const std::string& heading) {
    size_t from = text.find("\n" + heading + "\n");
    if (from == std::string::npos) return "";
    size_t to = text.find("\n\n", from + heading.size() + 2);
    while (to != std::string::npos && to + 2 < text.size() && text[to + 2] == ' ')
        to = text.find("\n\n", to + 2);  // section bodies are indented, headings are not
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

TEST(ManualPage, RendersWithoutWarnings) {
    const std::string page = build_tree().manual_page;
    const std::vector<std::vector<std::string>> renderers = {
        {"groff", "-ww", "-z", "-man", page},
        {"man", "--warnings", "-l", page},
    };
    for (const auto& command : renderers) {
        RunResult r = run_command(command, "", {"MANPAGER=cat", "MANWIDTH=80"});
        EXPECT_EQ(r.status, 0) << command[0] << ": " << r.err;
        EXPECT_EQ(r.err, "") << command[0];
    }
}

TEST(ManualPage, WritesEveryOptionWithMinusSigns) {
    // A plain '-' may become a hyphen that cannot be typed back; options
    // are written with \- so that they are minus signs on every device.
    static const std::regex plain_option(R"((^|[ (])-{1,2}[A-Za-z?])");
    std::istringstream in(page_source());
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.rfind(".\\\"", 0) == 0) continue;  // a comment
        EXPECT_FALSE(std::regex_search(line, plain_option)) << "line " << number << ": " << line;
    }
}

TEST(ManualPage, NamesEveryOptionTheParserAccepts) {
    const std::vector<std::string> words = option_words(rendered_page());
    const std::set<std::string> named(words.begin(), words.end());
    for (const std::string& name : option_names()) EXPECT_TRUE(named.count(name)) << name;
}

TEST(ManualPage, NamesNoOptionTheParserRefuses) {
    const std::string page = rendered_page();
    const std::string cuesheet_mode = section(page, "CUESHEET MODE");
    ASSERT_NE(cuesheet_mode, "");
    for (const std::string& word : option_words(page)) {
        if (parser_accepts(word)) continue;
        // The cuesheet options belong to their own section (and the examples).
        EXPECT_TRUE(cuesheet_parser_accepts(word)) << word << " is no option of the parser";
    }
    const std::vector<std::string> in_section = option_words(cuesheet_mode);
    const std::vector<std::string> listed = cuesheet_options();
    EXPECT_EQ(listed.size(), 7u);
    for (const std::string& option : listed)
        EXPECT_NE(std::find(in_section.begin(), in_section.end(), option), in_section.end()) << option;
}

TEST(ManualPage, HasTheSectionsUsersLookFor) {
    const std::string page = rendered_page();
    for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "INPUT FILES", "OPTIONS", "PRESETS",
                                "CUESHEET MODE", "ENVIRONMENT", "EXIT STATUS", "EXAMPLES"})
        EXPECT_NE(page.find(std::string("\n") + heading + "\n"), std::string::npos) << heading;
    EXPECT_NE(section(page, "ENVIRONMENT").find("KORBOPT"), std::string::npos);
    const std::string inputs = section(page, "INPUT FILES");
    for (const char* kind : {"WAVE", "AIFF", "AIFF-C", "raw PCM", "MPEG audio, layers I, II and III",
                             "Monkey's Audio", "FLAC", "Ogg Vorbis"})
        EXPECT_NE(inputs.find(kind), std::string::npos) << kind;
    const std::string statuses = section(page, "EXIT STATUS");
    for (const char* status : {"0", "1", "2", "255"})
        EXPECT_NE(statuses.find(std::string("\n       ") + status), std::string::npos) << status;
}

// The long help lists only options that the parser knows.
TEST(OptionLists, TheLongHelpNamesOnlyParserOptions) {
    EncoderFlags* flags = encoder_new();
    const std::string help = written([&](FILE* s) { print_long_help(*flags, s, "korb", false); });
    encoder_close(flags);
    const std::vector<std::string> words = option_words(help);
    EXPECT_GT(words.size(), 100u);
    for (const std::string& word : words) EXPECT_TRUE(parser_accepts(word)) << word;
}

}  // namespace
}  // namespace korb::test
