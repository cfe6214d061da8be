// Fuzzes the option parser with KORBOPT: the input is NUL-separated words,
// the first of them the KORBOPT string, the others the command line after
// the program name. A parse that succeeds is followed by the configuration.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frontend_options.h"
#include "korb.h"
#include "options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace korb;
    static FILE* no_keys = std::freopen("/dev/null", "r", stdin);  // for the pauses of --?
    (void)no_keys;

    std::vector<std::string> words(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\0')
            words.emplace_back();
        else
            words.back() += static_cast<char>(data[i]);
    }
    for (std::string word : words) {
        // Its value names a file that the encoder opens and reads, and the
        // fuzzer's words must not reach into the file system (option names
        // are matched ignoring case).
        for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (word.find("xtpsytune2") != std::string::npos) return 0;
    }

    std::vector<const char*> argv = {"korb"};
    for (size_t i = 1; i < words.size(); ++i) argv.push_back(words[i].c_str());
    argv.push_back(nullptr);

    FrontEndOptions fe;
    EncoderFlags* flags = encoder_new();
    if (!flags) return 0;
    std::string in_path, out_path;
    std::vector<std::string> nogap_names;
    int nogap_count = NOGAP_MAX_FILES;
    if (parse_command_line(*flags, fe, words[0].c_str(), static_cast<int>(argv.size()) - 1, argv.data(), in_path,
                           out_path, &nogap_names, &nogap_count) == 0)
        derive_configuration(*flags);
    encoder_close(flags);
    return 0;
}
