// Which profiles count as sRGB already: those whose conversion to sRGB changes no pixel.
#include "imaging/srgb_convert.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace sliceva {
namespace {

// Reads a profile from the system ICC directory and copies its bytes into the vector that
// IccProfileIsSrgb takes.
std::vector<uint8_t> Profile(const std::string& name) {
    const std::string bytes = test::ReadFile("/usr/share/color/icc/ghostscript/" + name);
    return {bytes.begin(), bytes.end()};
}

TEST(SrgbProfiles, OnlyProfilesThatChangeNoPixelAreSrgb) {
    const struct {
        const char* profile;
        bool srgb;
    } cases[] = {
        {"srgb.icc", true},     {"default_gray.icc", true},  // sRGB's tone curve
        {"a98.icc", false},     {"rommrgb.icc", false},      {"sgray.icc", false},
        {"ps_gray.icc", false}, {"default_cmyk.icc", false}, {"lab.icc", false},
    };
    // Each profile is checked on its own, and the name is streamed with the expectation so a
    // failure says which profile it was.
    for (const auto& c : cases)
        EXPECT_EQ(IccProfileIsSrgb(Profile(c.profile)), c.srgb) << c.profile;
}

TEST(SrgbProfiles, DamagedProfilesAreNotSrgb) {
    const std::vector<uint8_t> whole = Profile("srgb.icc");
    // The 200-byte cut below is a real truncation only if the whole profile is longer than 200
    // bytes.
    ASSERT_GT(whole.size(), 200u);
    EXPECT_FALSE(IccProfileIsSrgb({}));
    EXPECT_FALSE(IccProfileIsSrgb({whole.begin(), whole.begin() + 200}));
    std::vector<uint8_t> scrambled = whole;
    // The first 128 bytes, the ICC header, are left intact, so only the data after the header is
    // damaged.
    for (size_t i = 128; i < scrambled.size(); ++i) scrambled[i] ^= 0x5a;
    EXPECT_FALSE(IccProfileIsSrgb(scrambled));
}

}  // namespace
}  // namespace sliceva
