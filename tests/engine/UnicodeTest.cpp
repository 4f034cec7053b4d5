#include "engine/match/Unicode.h"

#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include <cstdio>
#include <string>

namespace {

TEST(Unicode, UpperCasesByCodePointKeepingBadBytes) {
    EXPECT_EQ(platform::ToUpper("photo.JpG"), "PHOTO.JPG");
    EXPECT_EQ(platform::ToUpper("äöü ß ǆ ﬀ"), "ÄÖÜ ß Ǆ ﬀ");
    EXPECT_EQ(platform::ToUpper("报告"), "报告");
    EXPECT_EQ(platform::ToUpper("a\xff"
                                "b\xc3"),
              "A\xff"
              "B\xc3");
    EXPECT_EQ(platform::ToUpper("ῳ"), "ῼ");
    EXPECT_EQ(platform::ToUpper("ı"), "I");
}

// The table of upper-case runs agrees with ICU's simple mapping on every code point, those it
// lists and those it leaves unchanged; raw bytes stay as they are.
TEST(Unicode, UpperCaseTableAgreesWithIcu) {
    std::string differences;
    int count = 0;
    for (char32_t c = 0; c < platform::kFirstRawByte; ++c) {
        const char32_t ours = platform::ToUpper(c);
        const auto icu = static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
        if (ours != icu && ++count <= 20) {
            char entry[48];
            std::snprintf(entry, sizeof entry, " U+%04X->U+%04X (ICU U+%04X)",
                          static_cast<unsigned>(c), static_cast<unsigned>(ours),
                          static_cast<unsigned>(icu));
            differences += entry;
        }
    }
    EXPECT_EQ(count, 0) << "Unicode " << U_UNICODE_VERSION << ":" << differences;
    for (char32_t byte = 0x80; byte <= 0xFF; ++byte) {
        EXPECT_EQ(platform::ToUpper(platform::kFirstRawByte + byte),
                  platform::kFirstRawByte + byte);
    }
}

} // namespace
