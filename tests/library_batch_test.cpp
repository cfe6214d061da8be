// The README's ways of converting a library, run as they stand there: one
// korb process per file from xargs, and one task of a cluster job array per
// line of the list. A damaged input fails on its own; the others are
// complete.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "build_tree.h"
#include "lossless_fixtures.h"
#include "mp3_decode.h"
#include "run_program.h"
#include "signals.h"
#include "temp_dir.h"
#include "text_search.h"

namespace korb {
namespace {

using test::contains;
using test::TempDir;

// The first command line of the README's "Converting a library" section
// that starts with `start` (an indented example), without its indent.
std::string readme_command(const std::string& start) {
    std::ifstream in(test::build_tree().source_dir + "/README.md");
    bool in_section = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0) in_section = line == "## Converting a library";
        if (in_section && line.rfind("    " + start, 0) == 0) return line.substr(4);
    }
    return "";
}

// The program of this build first on the path, as the README sets it up.
std::vector<std::string> with_korb_on_path(std::vector<std::string> env = {}) {
    const char* path = std::getenv("PATH");
    env.push_back("PATH=" + test::build_tree().build_dir + ":" + (path ? path : "/usr/bin:/bin"));
    return env;
}

struct Library {
    TempDir dir;
    std::vector<std::string> names = {"a.wav", "b.flac", "c.wav", "d.wav"};
    std::vector<size_t> lengths = {44100, 0, 30000, 70001};  // sample frames; b.flac is damaged

    Library() {
        for (size_t i = 0; i < names.size(); ++i)
            if (lengths[i] > 0) test::write_wav(dir / names[i], test::music_like(44100, 2, lengths[i], 3 + i));
        // A FLAC file cut inside its stream information block.
        test::FlacLayout layout;
        layout.samples = test::music_at_width(2, 16, 10000);
        test::Bytes flac = test::flac_bytes(layout);
        test::cut_to(flac, 20);
        test::write_file(dir / "b.flac", flac);
        std::string list;
        for (const std::string& name : names) list += name + "\n";
        test::write_file(dir / "list.txt", list);
    }

    // Every good file's output decodes to the input's length; the damaged
    // one has none.
    void expect_outputs() const {
        for (size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            const std::string output = dir / names[i] + ".mp3";
            if (lengths[i] == 0) {
                EXPECT_FALSE(std::filesystem::exists(output));
                continue;
            }
            test::Decoded decoded = test::decode_mpg123_gapless(test::read_file(output));
            EXPECT_EQ(decoded.errors, 0);
            EXPECT_EQ(decoded.channels, 2);
            EXPECT_EQ(decoded.sample_frames(), lengths[i]);
        }
    }
};

TEST(LibraryBatch, XargsGoesOnPastAFailedFile) {
    const std::string command = readme_command("xargs ");
    ASSERT_FALSE(command.empty()) << "no xargs line in the README";
    Library library;
    test::RunResult r = test::run_command({"sh", "-c", command}, library.dir.path, with_korb_on_path());
    // xargs tells that a command failed; the failed file is named with its status.
    EXPECT_EQ(r.status, 123) << r.err;
    EXPECT_TRUE(contains(r.err, "b.flac: exit 1\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "b.flac")) << r.err;
    // --quiet: the error of the damaged file is all there is besides.
    EXPECT_FALSE(contains(r.err, "a.wav")) << r.err;
    EXPECT_FALSE(contains(r.err, "Modification")) << r.err;
    library.expect_outputs();
}

TEST(LibraryBatch, EachTaskOfAJobArrayTakesItsLineOfTheList) {
    const std::string command = readme_command("exec korb ");
    ASSERT_FALSE(command.empty()) << "no job array line in the README";
    Library library;
    for (size_t task = 1; task <= library.names.size(); ++task) {
        SCOPED_TRACE(task);
        test::RunResult r = test::run_command({"sh", "-c", command}, library.dir.path,
                                              with_korb_on_path({"SLURM_ARRAY_TASK_ID=" + std::to_string(task)}));
        const bool damaged = library.lengths[task - 1] == 0;
        EXPECT_EQ(r.status, damaged ? 1 : 0) << r.err;
        EXPECT_EQ(r.err.empty(), !damaged) << r.err;
    }
    library.expect_outputs();
}

}  // namespace
}  // namespace korb
