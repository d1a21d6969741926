#pragma once
// Helpers shared by the codec tests: one codec run over bytes and files, the fields of
// hand-made files, the test pictures several formats use, and ImageMagick as the reader we
// did not write, which makes the sources and judges what we write and read.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/codecs/codec.h"
#include "imaging/format_table.h"
#include "imaging/io_params.h"
#include "test_support.h"

namespace sliceva::test {

// ---- one codec ------------------------------------------------------------------------

// The format served under `extension`, and the table's row of a file type; both throw when
// the table has none.
const FormatRow& CodecFor(std::string_view extension);
const FormatRow& RowOf(std::string_view fileType);

std::vector<uint8_t> Bytes(const std::string& s);
bool Decode(const FormatRow& codec, const std::string& bytes, Bitmap& image, IOParams& params);
bool DecodeFile(const FormatRow& codec, const std::string& path, Bitmap& image, IOParams& params);
// Writes through the codec's writer; false when it refuses or the file cannot be written.
bool EncodeFile(const FormatRow& codec, const std::string& path, const Bitmap& image,
                const IOParams& params);

// The codec's reader on bytes it must refuse: succeeds when it answers false and leaves the
// image and the record it was given as they were.
::testing::AssertionResult RefusesLeavingTargetAlone(const FormatRow& codec,
                                                     const std::string& bytes);

// ---- fields of hand-made files ----------------------------------------------------------

uint32_t Le16At(const std::string& s, size_t at);
uint32_t Le32At(const std::string& s, size_t at);
std::string Le16(uint32_t v);
std::string Le32(uint32_t v);
std::string Be16(uint32_t v);
std::string Be32(uint32_t v);

// A file of tests/data, and its bytes.
std::string DataPath(const std::string& name);
std::string DataFile(const std::string& name);

// ---- pictures -----------------------------------------------------------------------------

Bitmap BlackWhiteTile();  // 19 x 7, black and white in 24 bits
Bitmap BilevelTile();     // 21 x 9, a bilevel bitmap
Bitmap FewColourTile();   // 37 x 23 in 60 colours, with runs and single pixels: a palette holds it
Bitmap ManyColourTile();  // 64 x 48 in thousands of colours: only a quantiser makes a palette
// What a one-bit file of `tile` must show: light pixels (a sum of 384 and up) white, the rest
// black. Alpha is dropped.
Bitmap Thresholded(const Bitmap& tile);

// Pixels that differ between two of our bitmaps, colour or alpha (a missing alpha plane
// counts as opaque); -1 when their sizes differ.
long DifferentPixels(const Bitmap& a, const Bitmap& b);

// ---- ImageMagick --------------------------------------------------------------------------

// ImageMagick options after an image that give it an alpha ramp, transparent on the left.
inline constexpr const char* kAlphaRamp =
    "\\( +clone -fx i/w \\) -alpha off -compose CopyOpacity -composite";

// A test with a scratch directory and ImageMagick at hand.
class ImageMagickTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ToolsAvailable({"convert", "identify", "compare"})); }
    std::string Path(const std::string& name) const { return dir_ / name; }
    ScratchDir dir_;
};

// `convert <args> <output>`; the failure carries ImageMagick's complaint.
::testing::AssertionResult MakeWithImageMagick(const std::string& args, const std::string& output);
// `identify -format <format>` of a file; "" when identify fails.
std::string Identify(const std::string& format, const std::string& path);
// Our pixels as a PAM file, alpha included, for ImageMagick to compare.
void WritePam(const std::string& path, const Bitmap& image);
// ImageMagick's count of pixels that differ between images `a` and `b`; -1 when compare could
// not run. With `feed`, `a` names standard input ("png:-") and `feed` is the command whose
// output it reads.
long DifferentPixels(const std::string& a, const std::string& b, const std::string& feed = "");
// ImageMagick's normalised root mean square error between two images; 1 when it cannot tell.
double NormalisedRmse(const std::string& a, const std::string& b);

// How ImageMagick reads the file in DifferenceFromImageMagick.
struct PeerDecode {
    std::string options{};               // after the input, as " -auto-orient"
    int tolerance = 0;                   // the largest difference allowed in a sample
    bool colourWhereTransparent = true;  // false: colour under alpha 0 is not compared
};
// Where our decode `ours` differs from ImageMagick's decode of `input` (a file, with
// ImageMagick's coder prefix or "[0]" where needed): every channel and alpha (255 where an
// image has none), ImageMagick's 16-bit samples rounded to 8 bits. "" when they agree.
std::string DifferenceFromImageMagick(const Bitmap& ours, const std::string& input,
                                      const PeerDecode& how = {});

}  // namespace sliceva::test
