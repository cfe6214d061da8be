// Where the tests find the build they belong to: its directory, its tools and
// the files it generates.
#pragma once
#include <string>

namespace korb::test {

struct BuildTree {
    std::string source_dir;
    std::string build_dir;
    std::string manual_page;     // the configured korb.1
    std::string cmake;           // the cmake that configured the build
    std::string cxx;             // its C++ compiler
    std::string cc;              // its C compiler
    std::string install_libdir;  // lib/ under an install prefix, as the build names it
    std::string link_options;    // link options of the build's programs (the sanitizers)
    bool shared_library = false; // a libkorb.so is installed as well
    std::string abi_version;     // the shared library's version, its major number the soname's
};

const BuildTree& build_tree();

}  // namespace korb::test
