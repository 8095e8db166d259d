/*
 * Checks dcmpStatusText from both sides: each listed code must have a sentence of its own, and
 * numbers outside the list must share one fallback text.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "record/status_codes.h"
#include "zorvik/dcmp.h"

TEST(StatusText, EveryCodeHasItsOwnSentence) {
    // Holding std::string compares the characters, so two codes with equal text at different
    // addresses still clash.
    std::set<std::string> seen;
    for (std::uint32_t code : zorvik::kAllStatusCodes) {
        const char* text = dcmpStatusText(code);
        ASSERT_NE(text, nullptr);
        EXPECT_STRNE(text, "unknown status") << "status " << code;
        EXPECT_TRUE(seen.insert(text).second) << "status " << code << " shares its text: " << text;
    }
}

TEST(StatusText, UnknownCodesFallBack) {
    for (std::uint32_t code : {2u, 104u, 999u, 65535u, 0xFFFFFFFFu}) {
        EXPECT_STREQ(dcmpStatusText(code), "unknown status") << code;
    }
}

// One status for both file buffers: its text says which sizes the detail names.
TEST(StatusText, FileBufferTextNamesBothSizes) {
    // The last status must quote both sizes in decimal digits.
    const std::string text = dcmpStatusText(DCMP_E_NO_MEMORY_FILE_BUFFER);
    EXPECT_NE(text.find("8192"), std::string::npos) << text;
    EXPECT_NE(text.find("65536"), std::string::npos) << text;
}
