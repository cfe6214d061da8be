/*
 * Has a shell run localedef, which compiles the locale into a subdirectory of dir carrying the
 * locale's own name for lookup.
 */
#include "test_locale.h"

#include <cstdlib>
#include <stdexcept>

namespace korb::test {

std::string build_latin1_locale(const std::string& dir) {
    const std::string name = "en_US.ISO-8859-1";
    std::string command = "localedef -i en_US -f ISO-8859-1 '" + dir + "/" + name + "' 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("localedef failed: " + command);
    return name;
}

}  // namespace korb::test
