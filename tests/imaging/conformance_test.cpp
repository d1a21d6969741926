// Every file of two public codec test suites (tests/data/pngsuite and tests/data/bmpsuite, with
// their licence notes) split whole to PNG, as a user would, and compared with the suite's
// reference: for PngSuite the PNG itself as ImageMagick reads it, for the BMP suite the
// rendering its page bmpsuite.html names (any one of the alternatives it gives). Good,
// questionable and related-format files must match; bad ones must fail cleanly or decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "imaging/codec_test_support.h"
#include "split/tile_export.h"
#include "support/error.h"

namespace sliceva::test {
namespace {

namespace fs = std::filesystem;

// RGBA pixels of an image as ImageMagick reads its first frame; empty when it cannot.
struct Pixels {
    int width = 0, height = 0;
    std::string rgba;
};

Pixels ReadWithImageMagick(const std::string& path) {
    Pixels p;
    const auto size =
        RunCommand("identify -format '%w %h' " + ShellQuote(path + "[0]") + " 2>/dev/null");
    if (size.status != 0 || std::sscanf(size.out.c_str(), "%d %d", &p.width, &p.height) != 2)
        return {};
    // The samples as stored: a file's gamma or colour space label must not convert them.
    p.rgba = RunCommand("convert " + ShellQuote(path + "[0]") +
                        " -set colorspace sRGB -depth 8 rgba:- 2>/dev/null")
                 .out;
    if (p.rgba.size() != size_t(p.width) * size_t(p.height) * 4) return {};
    return p;
}

// Where the colours of `ours` differ from `reference` by more than one level, ignoring the
// pixels the reference shows fully transparent (what lies under them is not seen); "" when
// they agree.
std::string Difference(const Pixels& ours, const Pixels& reference) {
    if (ours.width != reference.width || ours.height != reference.height)
        return "size " + std::to_string(ours.width) + "x" + std::to_string(ours.height) +
               ", reference " + std::to_string(reference.width) + "x" +
               std::to_string(reference.height);
    long differing = 0;
    std::string first;
    for (size_t i = 0; i < ours.rgba.size(); i += 4) {
        if (reference.rgba[i + 3] == 0) continue;
        for (size_t k = 0; k < 3; ++k) {
            const int a = uint8_t(ours.rgba[i + k]), b = uint8_t(reference.rgba[i + k]);
            if (std::abs(a - b) <= 1) continue;
            if (differing++ == 0) {
                const size_t pixel = i / 4;
                first = "first at " + std::to_string(pixel % size_t(ours.width)) + "," +
                        std::to_string(pixel / size_t(ours.width)) + ": ours " + std::to_string(a) +
                        ", reference " + std::to_string(b);
            }
        }
    }
    return differing == 0 ? "" : std::to_string(differing) + " samples differ; " + first;
}

// The reference renderings bmpsuite.html gives for each file ("g/pal1.bmp" -> html/pal1.png),
// read from the rows of its table.
std::map<std::string, std::vector<std::string>> BmpSuiteReferences(const std::string& suite) {
    const std::string page = ReadFile(suite + "/html/bmpsuite.html");
    std::map<std::string, std::vector<std::string>> refs;
    const std::regex row("<tr>([\\s\\S]*?)</tr>"), image("<img src=\"([^\"]+)\"");
    for (std::sregex_iterator r(page.begin(), page.end(), row), end; r != end; ++r) {
        const std::string cells = (*r)[1];
        std::string bmp;
        std::vector<std::string> pngs;
        for (std::sregex_iterator i(cells.begin(), cells.end(), image); i != end; ++i) {
            const std::string src = (*i)[1];
            if (src.rfind("../", 0) == 0) {
                if (bmp.empty()) bmp = src.substr(3);
            } else {
                pngs.push_back(suite + "/html/" + src);
            }
        }
        if (!bmp.empty() && !pngs.empty()) refs[bmp] = pngs;
    }
    return refs;
}

// Splits `file` whole into one PNG tile, as "sliceva-cli split FILE --cols 1 --rows 1
// --format png" does; "" when the load fails cleanly.
std::string SplitWholeToPng(const std::string& file, const std::string& outputDir) {
    SplitOptions options;
    options.mode.columnsText = "1";
    options.mode.rowsText = "1";
    options.format = OutputFormat::Png;
    options.writeHtml = false;
    SplitResult result;
    NullProgress progress;
    try {
        SplitImageToFiles(options, file, outputDir, ProgressMode::None, progress, result);
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("图像加载失败!"), std::string::npos) << e.what();
        return "";
    }
    EXPECT_EQ(result.tiles.size(), 1u);
    return result.tiles.empty() ? "" : result.tiles.front();
}

std::vector<std::string> FilesUnder(const std::string& dir, const std::string& ext) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().extension() == ext)
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Questionable files that load but are not expected to match, and why.
const std::map<std::string, std::string> kLoadsWithoutMatching = {
    // Red and green are swapped in the pixels and swapped back by the embedded colour
    // profile; colour profiles are carried, not applied (ImageMagick and libvips show it
    // swapped too).
    {"q/rgb24prof2.bmp", "colours right only through the embedded profile"},
};

class Conformance : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ToolsAvailable({"convert", "identify"})); }

    // Each file must split and match one of its references.
    void ExpectMatches(const std::string& file, const std::vector<std::string>& references) {
        SCOPED_TRACE(file);
        const std::string tile = SplitWholeToPng(file, dir_.dir() + "out/");
        ASSERT_FALSE(tile.empty()) << "does not load";
        const Pixels ours = ReadWithImageMagick(tile);
        std::string differences;
        for (const std::string& reference : references) {
            const std::string difference = Difference(ours, ReadWithImageMagick(reference));
            if (difference.empty()) return;
            differences += "\n" + reference + ": " + difference;
        }
        ADD_FAILURE() << "matches no reference:" << differences;
    }

    // A deliberately broken file: a clean failure or any picture, nothing else.
    void ExpectFailsCleanlyOrDecodes(const std::string& file) {
        SCOPED_TRACE(file);
        const std::string tile = SplitWholeToPng(file, dir_.dir() + "out/");
        if (!tile.empty()) {
            EXPECT_GT(ReadWithImageMagick(tile).width, 0);
        }
    }

    ScratchDir dir_;
};

TEST_F(Conformance, PngSuiteMatchesThePngsAsImageMagickReadsThem) {
    const std::string suite = DataPath("pngsuite");
    const std::vector<std::string> files = FilesUnder(suite, ".png");
    ASSERT_GE(files.size(), 50u);
    for (const std::string& file : files) {
        // PngSuite names its deliberately corrupt files x*.png.
        if (fs::path(file).filename().string()[0] == 'x')
            ExpectFailsCleanlyOrDecodes(file);
        else
            ExpectMatches(file, {file});
    }
}

// Good, questionable and related-format (OS/2 bitmap array) files.
TEST_F(Conformance, BmpSuiteGoodQuestionableAndRelatedFilesMatchTheSuitesRenderings) {
    const std::string suite = DataPath("bmpsuite");
    const auto references = BmpSuiteReferences(suite);
    for (const char* part : {"g", "q", "x"}) {
        const std::vector<std::string> files = FilesUnder(suite + "/" + part, ".bmp");
        ASSERT_FALSE(files.empty()) << part;
        for (const std::string& file : files) {
            const std::string name = std::string(part) + "/" + fs::path(file).filename().string();
            if (kLoadsWithoutMatching.count(name)) {
                SCOPED_TRACE(name);
                EXPECT_FALSE(SplitWholeToPng(file, dir_.dir() + "out/").empty()) << "does not load";
                continue;
            }
            const auto found = references.find(name);
            if (found == references.end()) {
                ADD_FAILURE() << name << " has no rendering in bmpsuite.html";
                continue;
            }
            ExpectMatches(file, found->second);
        }
    }
}

TEST_F(Conformance, BmpSuiteBadFilesFailCleanlyOrDecode) {
    const std::vector<std::string> files = FilesUnder(DataPath("bmpsuite/b"), ".bmp");
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) ExpectFailsCleanlyOrDecodes(file);
}

}  // namespace
}  // namespace sliceva::test
