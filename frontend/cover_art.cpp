// The front cover for the version 2 tag, read from a picture file.
#include "cover_art.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "korb.h"

namespace korb {

namespace {

// Since only a greater size is refused, a file of exactly 16777216 bytes still passes; the bound
// also keeps the later cast to size_t lossless.
constexpr uintmax_t PICTURE_LIMIT = uintmax_t{16} << 20;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

bool refuse(const char* severity, const std::string& path, const char* why) {
    std::fprintf(stderr, "%s: the picture %s %s\n", severity, path.c_str(), why);
    return false;
}

}  // namespace

bool set_picture_file(EncoderFlags& flags, const std::string& path, const char* severity) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) return refuse(severity, path, "does not exist");
    // Folders and pipes stop here, before fopen, which could block on a pipe that has no writer.
    if (!std::filesystem::is_regular_file(status)) return refuse(severity, path, "is not a regular file");
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return refuse(severity, path, "cannot be read");
    if (size > PICTURE_LIMIT) return refuse(severity, path, "is larger than 16 MiB");
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return refuse(severity, path, "cannot be read");
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // A file that changed since its size was taken is read as far as it goes.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
    // A short count alone may just mean the end of a shrunken file; ferror tells a real read error
    // apart.
    if (std::ferror(file.get())) return refuse(severity, path, "cannot be read");
    if (id3_set_picture(flags, bytes.data(), bytes.size()) != 0) return refuse(severity, path, "is neither JPEG nor PNG");
    return true;
}

// A sheet name without a folder has an empty parent path, so the candidates are then looked up in
// the working directory.
std::string picture_beside(const std::string& sheet_path) {
    const std::filesystem::path folder = std::filesystem::path(sheet_path).parent_path();
    for (const char* name : {"cover.jpg", "folder.jpg", "front.jpg"}) {
        std::error_code error;
        const std::filesystem::path candidate = folder / name;
        // The error_code form does not throw, so a candidate that is missing or is a folder just
        // passes the turn to the next name.
        if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
    }
    return {};
}

}  // namespace korb
