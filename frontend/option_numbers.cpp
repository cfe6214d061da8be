#include "option_numbers.h"

#include <cctype>
#include <cstdlib>

namespace korb {

namespace {

// What the conversions would skip or read as another form: leading blanks,
// a hexadecimal prefix, the words of NaN and the infinities.
bool plain_decimal_start(const char* text) {
    const char* digits = (*text == '+' || *text == '-') ? text + 1 : text;
    if (!std::isdigit(static_cast<unsigned char>(digits[0])) && digits[0] != '.') return false;
    return !(digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'));
}

}  // namespace

std::optional<double> whole_number_in(const char* text) {
    if (!text || !plain_decimal_start(text)) return std::nullopt;
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);  // saturates out of range
    if (end == text || *end != '\0') return std::nullopt;
    return static_cast<double>(value);
}

std::optional<double> decimal_number_in(const char* text) {
    if (!text || !plain_decimal_start(text)) return std::nullopt;
    char* end = nullptr;
    double value = std::strtod(text, &end);  // an infinity beyond the double range
    if (end == text || *end != '\0') return std::nullopt;
    return value;
}

NumberCheck check_number(const char* text, const NumberRule& rule, double& value) {
    std::optional<double> number = rule.whole ? whole_number_in(text) : decimal_number_in(text);
    if (!number) return NumberCheck::NoNumber;
    if (!(*number >= rule.lowest && *number <= rule.highest)) return NumberCheck::OutOfRange;
    value = *number;
    return NumberCheck::Fits;
}

}  // namespace korb
