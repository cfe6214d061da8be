// A locale with an 8-bit character set, built at test time (the machine may
// have UTF-8 locales only).
#pragma once
#include <string>

namespace korb::test {

// The name of a Latin-1 locale, built into dir; a program finds it with
// LOCPATH=dir and LC_ALL=name. Throws when localedef fails.
std::string build_latin1_locale(const std::string& dir);

}  // namespace korb::test
