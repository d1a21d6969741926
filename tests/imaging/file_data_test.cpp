// Reading a source must end in a clean result whatever happens to the file meanwhile and
// whatever sizes its chunks claim.
#include "imaging/file_data.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>

#include "imaging/image_io.h"
#include "test_support.h"

namespace sliceva::test {
namespace {

namespace fs = std::filesystem;

TEST(FileData, ASourceTruncatedWhileItIsReadStaysReadable) {
    ScratchDir dir;
    const std::string path = dir / "photo.jpg";
    WriteFile(path, std::string(1 << 20, 'x'));
    // In a child: a mapped file cut short under the reader ended the program with SIGBUS.
    EXPECT_EXIT(
        {
            const FileData file(path);
            fs::resize_file(path, 0);
            size_t sum = 0;
            for (const uint8_t b : file.bytes()) sum += b;
            std::exit(sum == size_t{'x'} << 20 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

void Put32(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s += char((v >> shift) & 0xFF);
}

// A PNG signature and header followed by a chunk of `type` that claims `length` bytes.
std::string PngClaimingChunk(const char* type, uint32_t length) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr = "IHDR";
    Put32(ihdr, 1);
    Put32(ihdr, 1);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    Put32(png, 13);
    png += ihdr;
    Put32(png, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), uInt(ihdr.size()))));
    Put32(png, length);
    png += type;
    png += std::string(16, 'a');  // a few bytes of the claimed data, then the file ends
    return png;
}

// Exits with 0 when the load failed and the peak resident size grew by less than 32 MB.
[[noreturn]] void LoadAndExitWithGrowth(const std::string& path) {
    struct rusage before {};
    struct rusage after {};
    ::getrusage(RUSAGE_SELF, &before);
    Bitmap image;
    IOParams params;
    const bool loaded = LoadImage(path, image, params);
    ::getrusage(RUSAGE_SELF, &after);
    const long grownKb = after.ru_maxrss - before.ru_maxrss;
    std::fprintf(stderr, "grown by %ld kB\n", grownKb);
    std::exit(!loaded && grownKb < 32 * 1024 ? 0 : 1);
}

TEST(FileData, PngChunksClaimingAGigabyteFailWithinAFewMegabytes) {
    ScratchDir dir;
    for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "sCAL", "iCCP"}) {
        const std::string path = dir / (std::string(type) + ".png");
        const std::string png = PngClaimingChunk(type, 1u << 30);
        EXPECT_EQ(png.size(), 57u);
        WriteFile(path, png);
        // In a child, whose peak resident size tells what the load took.
        EXPECT_EXIT(LoadAndExitWithGrowth(path), ::testing::ExitedWithCode(0), "") << type;
    }
}

}  // namespace
}  // namespace sliceva::test
