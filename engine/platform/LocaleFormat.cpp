/*
 * Turns a number and a Unix time into text under the C locale in force, which both functions ask
 * for again at each call, so a change of locale shows in the next result. They share no state of
 * their own. The number goes through whole hundredths in integer arithmetic, the time through the
 * C library's calendar conversion and then strftime.
 */
#include "engine/platform/LocaleFormat.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include <langinfo.h>

namespace platform {

std::string FormatFixed(double value) {
    const char* radix = nl_langinfo(RADIXCHAR);
    const std::string separator = (radix != nullptr && *radix != '\0') ? radix : ".";
    // std::round takes halves away from zero; whole hundredths keep the digits exact.
    const double hundredths = std::round(value * 100.0);
    std::string out;
    char digits[64];
    // The bound lies below 2^63, about 9.22e18, so the cast to long long cannot overflow.
    if (std::fabs(hundredths) < 9.0e18) {
        const long long cents = static_cast<long long>(hundredths);
        const unsigned long long magnitude =
            cents < 0 ? 0ull - static_cast<unsigned long long>(cents) : cents;
        // The sign comes from the rounded value: -12.5 gives -1250 and "-", "12", "50", while
        // -0.004 rounds to zero and gets no minus.
        if (cents < 0) {
            out += '-';
        }
        std::snprintf(digits, sizeof digits, "%llu", magnitude / 100);
        out += digits;
        out += separator;
        std::snprintf(digits, sizeof digits, "%02llu", magnitude % 100);
        out += digits;
        return out;
    }
    // Beyond the range of whole hundredths: the C library's own rounding is as good.
    std::snprintf(digits, sizeof digits, "%.2f", value);
    out = digits;
    const std::size_t dot = out.find_first_not_of("-0123456789");
    if (dot != std::string::npos) {
        out.replace(dot, 1, separator);
    }
    return out;
}

std::string FormatDefaultDateTime(std::int64_t unixSeconds) {
    const std::time_t moment = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    // A year that does not fit in tm gives an empty string.
    if (localtime_r(&moment, &local) == nullptr) {
        return {};
    }
    const bool midnight = local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0;
    char text[256];
    const std::size_t length = std::strftime(text, sizeof text, midnight ? "%x" : "%x %X", &local);
    return std::string(text, length);
}

} // namespace platform
