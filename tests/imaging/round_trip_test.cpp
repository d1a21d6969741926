// Every format the registry can both write and read, through our writer, our reader and
// ImageMagick's reader: the pixels must come back (exactly, except for JPEG).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "imaging/format_registry.h"
#include "imaging/image_io.h"
#include "test_support.h"

namespace sliceva {
namespace {

using test::RunCommand;
using test::ScratchDir;
using test::ShellQuote;

// What a format can hold, by extension, where it is less than 24-bit colour.
enum class Holds { Colour, Grey, BlackWhite, Lossy };

Holds WhatItHolds(const std::string& ext) {
    static const std::set<std::string> lossy = {".jpg",  ".jpeg", ".jpe",  ".jif",  ".heic",
                                                ".heif", ".hif",  ".avif", ".webp", ".jxl"};
    if (lossy.count(ext)) return Holds::Lossy;
    if (ext == ".pbm" || ext == ".wbmp") return Holds::BlackWhite;
    if (ext == ".pgm") return Holds::Grey;
    return Holds::Colour;
}

// A 37 x 23 picture in four colours (or four greys, or black and white), in bands and a
// diagonal so that a flipped, shifted or transposed image cannot pass; a gradient for JPEG.
Bitmap Picture(Holds holds) {
    const Rgb colour[] = {{200, 30, 40}, {20, 180, 60}, {250, 250, 250}, {10, 20, 200}};
    const Rgb grey[] = {{0, 0, 0}, {90, 90, 90}, {170, 170, 170}, {255, 255, 255}};
    const Rgb blackWhite[] = {{0, 0, 0}, {255, 255, 255}, {0, 0, 0}, {255, 255, 255}};
    const Rgb* palette = holds == Holds::Grey         ? grey
                         : holds == Holds::BlackWhite ? blackWhite
                                                      : colour;
    Bitmap b(37, 23);
    if (holds == Holds::Lossy) {  // smooth, so that the check judges the codec, not chroma bleeding
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x)
                b.setPixel(x, y, {uint8_t(x * 6), uint8_t(y * 10), 128});
        return b;
    }
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            b.setPixel(x, y, palette[(x / 5 + (x == y ? 2 : 0) + y / 7) % 4]);
    return b;
}

// The image as a PPM file that ImageMagick can compare against.
std::string WritePpm(const ScratchDir& dir, const Bitmap& image) {
    std::string ppm =
        "P6\n" + std::to_string(image.width()) + " " + std::to_string(image.height()) + "\n255\n";
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const Rgb c = image.pixel(x, y);
            ppm += char(c.r);
            ppm += char(c.g);
            ppm += char(c.b);
        }
    const std::string path = dir / "expected.ppm";
    test::WriteFile(path, ppm);
    return path;
}

TEST(RoundTrip, EveryWritableFormatReadsBackInOurReaderAndImageMagicks) {
    ASSERT_TRUE(test::HaveTool("compare"));
    ScratchDir dir;
    int checked = 0;
    for (const FormatRow& row : FormatTable()) {
        for (const std::string_view extension : row.writes) {
            const std::string ext(extension);
            const FormatRow* codec = CodecForExtension(ext);
            if (!codec->read || !codec->write) continue;  // written only, or neither
            SCOPED_TRACE(ext);
            const Holds holds = WhatItHolds(ext);
            const Bitmap picture = Picture(holds);
            IOParams params;
            const std::string path = dir / ("picture" + ext);
            ASSERT_TRUE(SaveImage(path, picture, params));

            Bitmap back;
            IOParams loaded;
            ASSERT_TRUE(LoadImage(path, back, loaded));
            ASSERT_EQ(back.width(), picture.width());
            ASSERT_EQ(back.height(), picture.height());
            int differing = 0;
            for (int y = 0; y < back.height(); ++y)
                for (int x = 0; x < back.width(); ++x)
                    differing += !(back.pixel(x, y) == picture.pixel(x, y));
            if (holds != Holds::Lossy) {
                EXPECT_EQ(differing, 0);
            }

            // ImageMagick is told the coder (not all our extensions are its own) and applies
            // the file's orientation (it leaves Targa's bottom-up rows as stored otherwise).
            const std::string coder =
                codec->fileType == "HEIF" ? "HEIC" : std::string(codec->fileType);
            // ImageMagick has no JPEG XL coder here: djxl, libjxl's own decoder, reads it.
            const std::string decoded = dir / "decoded.ppm";
            const std::string decode = codec->fileType == "JXL"
                                           ? "djxl " + ShellQuote(path) + " " + ShellQuote(decoded)
                                           : "convert " + ShellQuote(coder + ":" + path + "[0]") +
                                                 " -auto-orient -depth 8 " +
                                                 ShellQuote("ppm:" + decoded);
            ASSERT_EQ(RunCommand(decode + " 2>&1").status, 0);
            const std::string metric = holds == Holds::Lossy ? "RMSE" : "AE";
            const auto cmp = RunCommand("compare -metric " + metric + " " + ShellQuote(decoded) +
                                        " " + ShellQuote(WritePpm(dir, picture)) + " null: 2>&1");
            if (holds == Holds::Lossy) {
                // Normalised root-mean-square error, in parentheses.
                const size_t open = cmp.out.find('(');
                ASSERT_NE(open, std::string::npos) << cmp.out;
                EXPECT_LT(std::stod(cmp.out.substr(open + 1)), 0.02) << cmp.out;
            } else {
                EXPECT_EQ(cmp.out, "0") << "ImageMagick sees other pixels in " << path;
            }
            ++checked;
        }
    }
    EXPECT_GE(checked, 20);  // every writer of the registry was reached
}

}  // namespace
}  // namespace sliceva
