/*
 * Drives SplitImageToFiles end to end on sources made by ImageMagick or libvips in a scratch
 * directory. It then checks the tiles, their names and sizes, the HTML page, the progress calls
 * and the errors, reading results back through external tools such as identify, compare, exiftool
 * and tiffinfo. The TileExport fixture gives each test a fresh ScratchDir, a RecordingProgress and
 * a SplitResult. Tests that split more than once reuse the same result, so each split must refill
 * result.tiles. RecordingProgress turns every sink call except Pump into a string, so a whole
 * sequence of calls can be compared as one vector.
 */
#include "split/tile_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/error.h"
#include "support/home_page.h"
#include "test_support.h"

namespace sliceva::test {
namespace {

namespace fs = std::filesystem;

// Every call the split makes on its progress sink, in order.
class RecordingProgress final : public ProgressSink {
public:
    // One entry per sink call in arrival order; numbers pass through int(), so fractions are cut
    // off, e.g. ProgressOpen("x", 12.0, true, false) records "open x 12 d".
    std::vector<std::string> calls;
    void ProgressOpen(const std::string& c, double max, bool d, bool s) override {
        calls.push_back("open " + c + " " + std::to_string(int(max)) + (d ? " d" : "") +
                        (s ? " s" : ""));
    }
    void ProgressOpenText(const std::string& c, const std::string& d) override {
        calls.push_back("text-open " + c + " " + d);
    }
    // Negative values are recorded as they come, which is how "main -1 -1" appears in the expected
    // calls.
    void ProgressMain(double p, double m) override {
        calls.push_back("main " + std::to_string(int(p)) + " " + std::to_string(int(m)));
    }
    void ProgressSub(double p, double m) override {
        calls.push_back("sub " + std::to_string(int(p)) + " " + std::to_string(int(m)));
    }
    void ProgressText(const std::string& d) override { calls.push_back("detail " + d); }
    void ProgressClose() override { calls.push_back("close"); }
    void Pump() override { ++pumps; }
    int pumps = 0;  // apart from the calls: their order does not depend on the pumping
};

// A failed assertion in SetUp ends the test before its body runs, so every test here needs convert
// on the path.
class TileExport : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ToolsAvailable({"convert"})); }
    // A source image with distinct content everywhere, made by ImageMagick.
    std::string MakeSource(const std::string& name, int w, int h, const std::string& extra = "") {
        const std::string path = dir / name;
        // The fixed seed makes the plasma the same on every run. `extra` sits just before the
        // output path so write options such as -quality apply, and 2>&1 puts the tool's messages
        // into r.out for the failure report.
        const auto r = RunCommand("convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                                  " plasma:red-blue -seed 7 -depth 8 " + extra + " " +
                                  ShellQuote(path) + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        return path;
    }
    // Grid counts are given as text, the way the split reads them; the default is a 2 x 2 grid.
    static SplitOptions Options(const char* cols = "2", const char* rows = "2") {
        SplitOptions o;
        o.mode.columnsText = cols;
        o.mode.rowsText = rows;
        return o;
    }
    static std::pair<int, int> SizeOf(const std::string& path) {
        const auto r = RunCommand("identify -format '%w %h' " + ShellQuote(path));
        int w = 0, h = 0;
        // If identify fails, sscanf matches nothing and the pair stays 0 x 0, so size checks fail
        // instead of reading garbage.
        std::sscanf(r.out.c_str(), "%d %d", &w, &h);
        return {w, h};
    }
    // The output directory is left for the split to create; the error tests check that it does not
    // exist afterwards.
    std::string out() const { return dir.dir() + "out/"; }

    ScratchDir dir;
    RecordingProgress progress;
    SplitResult result;
};

// Each thread count writes into its own directory. A 2 x 3 grid gives six tiles, so at least six
// pumps means at least one per tile, even with ProgressMode::None.
TEST_F(TileExport, PumpsTheCallersSinkForEveryTileWhateverTheWorkers) {
    const std::string src = MakeSource("small.png", 40, 30);
    for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        SplitOptions o = Options("2", "3");
        o.threads = threads;
        RecordingProgress calls;
        SplitImageToFiles(o, src, out() + std::to_string(threads) + "/", ProgressMode::None, calls,
                          result);
        ASSERT_EQ(result.tiles.size(), 6u);
        EXPECT_GE(calls.pumps, 6);
    }
}

TEST_F(TileExport, EvenSplitWritesTruncatedTilesAndThePageSaysTheCoveredSize) {
    // 1000 / 3 = 333 remainder 1 and 600 / 4 = 150, so every tile is 333 x 150; names are
    // stem_row_column, so photo_4_3 is the last row and third column.
    const std::string src = MakeSource("photo.png", 1000, 600);
    SplitImageToFiles(Options("3", "4"), src, out(), ProgressMode::OwnWindow, progress, result);
    ASSERT_EQ(result.tiles.size(), 12u);
    EXPECT_EQ(result.tiles.front(), out() + "photo_1_1.png");
    EXPECT_EQ(result.tiles.back(), out() + "photo_4_3.png");
    for (const std::string& f : result.tiles) EXPECT_EQ(SizeOf(f), std::make_pair(333, 150)) << f;

    const std::string page = ReadFile(out() + "photo.htm");
    // 3 x 333 = 999: the last column of the source is dropped, and the table says so.
    EXPECT_NE(page.find("<table cellspacing=0 cellpadding=0 border=0 width=999 height=600>\r\n"),
              std::string::npos);
    EXPECT_NE(page.find("<td><img src=\"photo_4_3.png\" width=333 height=150></td>\r\n"),
              std::string::npos);

    // The main bar of its own window runs once per tile.
    ASSERT_EQ(progress.calls.size(), 14u);
    EXPECT_EQ(progress.calls.front(), "open 正在处理,请稍等...... 12");
    // The first main call passes -1 for both values rather than a position.
    EXPECT_EQ(progress.calls[1], "main -1 -1");
    EXPECT_EQ(progress.calls.back(), "close");
}

TEST_F(TileExport, PageLinesAreExactWithCrLfAndNoByteOrderMark) {
    const std::string src = MakeSource("p.png", 30, 20);
    SplitOptions o = Options("2", "1");
    // The prefix's outer spaces are trimmed, as the expected page shows: the img src values begin
    // with "img/".
    o.addressPrefix = "  img/ ";
    SplitImageToFiles(o, src, out(), ProgressMode::None, progress, result);
    // The whole page is compared byte for byte: CRLF after every line, two spaces of indentation
    // per level, no leading byte order mark, and 30 / 2 = 15 pixels per tile.
    const std::string expected =
        std::string(
            "<html>\r\n<head>\r\n  <meta charset=\"utf-8\">\r\n  <title>Generated with "
            "砚川图像图片分割器 (") +
        kHomePageUrl +
        ")</title>\r\n</head>\r\n<body>\r\n"
        "  <table cellspacing=0 cellpadding=0 border=0 width=30 height=20>\r\n"
        "    <tr>\r\n"
        "      <td><img src=\"img/p_1_1.png\" width=15 height=20></td>\r\n"
        "      <td><img src=\"img/p_1_2.png\" width=15 height=20></td>\r\n"
        "    </tr>\r\n"
        "  </table>\r\n</body>\r\n</html>\r\n";
    EXPECT_EQ(ReadFile(out() + "p.htm"), expected);
    EXPECT_TRUE(progress.calls.empty());  // no progress mode, no progress calls
}

TEST_F(TileExport, SplitBySizeNarrowsTheLastColumnAndDrivesTheCallersSecondaryBar) {
    const std::string src = MakeSource("m.png", 1000, 600);
    SplitOptions o = Options();
    // With the tile-size texts left as constructed, the tiles come out 300 x 300 here. 1000 = 3 x
    // 300 + 100 gives four columns with a 100-wide last one, and 600 gives two rows, 8 tiles in
    // all.
    o.mode.kind = SplitMode::BySize;
    SplitImageToFiles(o, src, out(), ProgressMode::CallersSecondaryBar, progress, result);
    ASSERT_EQ(result.tiles.size(), 8u);
    EXPECT_EQ(SizeOf(out() + "m_1_4.png"), std::make_pair(100, 300));
    EXPECT_EQ(SizeOf(out() + "m_2_3.png"), std::make_pair(300, 300));
    EXPECT_NE(ReadFile(out() + "m.htm")
                  .find("<td><img src=\"m_2_4.png\" width=100 height=300></td>\r\n    </tr>"),
              std::string::npos);
    // The caller's window is neither opened nor closed: only nine secondary-bar calls, starting at
    // 0 of 8 and ending with position 8 and -1 as the maximum.
    ASSERT_EQ(progress.calls.size(), 9u);
    EXPECT_EQ(progress.calls[0], "sub 0 8");
    EXPECT_EQ(progress.calls[8], "sub 8 -1");
}

TEST_F(TileExport, TilesEqualTheSourceRectangleInAReaderWeDidNotWrite) {
    // 301 / 3 = 100 and 203 / 2 = 101, each with one pixel left over, so tile (r, col) is the 100
    // x 101 rectangle at ((col - 1) x 100, (r - 1) x 101).
    const std::string src = MakeSource("s.png", 301, 203);
    struct Case {
        OutputFormat format;
        const char* ext;
        double maxRmse;  // ImageMagick's normalised RMSE
    };
    for (const Case& c :
         {Case{OutputFormat::Png, ".png", 0.0}, Case{OutputFormat::Jpg, ".jpg", 0.03}}) {
        SCOPED_TRACE(c.ext);
        SplitOptions o = Options("3", "2");
        o.format = c.format;
        // c.ext + 1 skips the dot, so the tiles go to out/png/ and out/jpg/.
        const std::string target = out() + (c.ext + 1) + "/";
        SplitImageToFiles(o, src, target, ProgressMode::None, progress, result);
        ASSERT_EQ(result.tiles.size(), 6u);
        for (int r = 1; r <= 2; ++r)
            for (int col = 1; col <= 3; ++col) {
                const std::string tile =
                    target + "s_" + std::to_string(r) + "_" + std::to_string(col) + c.ext;
                const std::string crop = "100x101+" + std::to_string((col - 1) * 100) + "+" +
                                         std::to_string((r - 1) * 101);
                // ImageMagick crops the source itself through the [geometry] suffix, so the
                // reference pixels never pass through the code under test.
                const auto cmp =
                    RunCommand("compare -metric RMSE " + ShellQuote(src + "[" + crop + "]") + " " +
                               ShellQuote(tile) + " null: 2>&1");
                // compare prints the absolute RMSE and then the normalised one in parentheses; if
                // no parenthesis appears, -1 stays and the first expectation fails with the tool's
                // output.
                double normalised = -1;
                const size_t open = cmp.out.find('(');
                if (open != std::string::npos) normalised = std::stod(cmp.out.substr(open + 1));
                EXPECT_GE(normalised, 0) << cmp.out;
                EXPECT_LE(normalised, c.maxRmse) << tile << ": " << cmp.out;
            }
    }
}

TEST_F(TileExport, NamesFollowTheSourceAndTheCountTextsWidths) {
    // The stem keeps its inner dot and the tiles' extension comes out lower case. With 12 rows the
    // row numbers are padded to two digits, while three columns need one.
    const std::string src = MakeSource("a.b.JPG", 40, 48);
    SplitImageToFiles(Options("3", "12"), src, out(), ProgressMode::None, progress, result);
    ASSERT_EQ(result.tiles.size(), 36u);
    EXPECT_EQ(result.tiles.front(), out() + "a.b_01_1.jpg");
    EXPECT_EQ(result.tiles.back(), out() + "a.b_12_3.jpg");
    EXPECT_TRUE(fs::exists(out() + "a.b.htm"));

    // Split by size: the counts do not change the widths, which come from the count texts.
    SplitOptions o = Options("2", "2");
    o.mode.kind = SplitMode::BySize;
    o.mode.tileWidthText = "4";
    o.mode.tileHeightText = "5";
    SplitImageToFiles(o, src, out() + "size/", ProgressMode::None, progress, result);
    EXPECT_EQ(result.tiles.back(), out() + "size/a.b_10_10.jpg");
    // Tiles are listed row by row: 40 / 4 = 10 columns and 48 / 5 = 9.6 rounds up to 10 rows.
    // Index 9 is therefore the last tile of row 1, and with one-character count texts nothing is
    // padded.
    EXPECT_EQ(result.tiles[9], out() + "size/a.b_1_10.jpg");
}

// No writer for the tiles' extension: the tiles are listed and the page shows them, but no
// file is written, and only the page counts as written.
TEST_F(TileExport, SourceWithoutExtensionListsTilesButWritesNone) {
    const std::string src = dir / "noext";
    // Renaming leaves PNG content under a name with no extension; the split still loads it, as the
    // four listed tiles show.
    fs::rename(MakeSource("noext.png", 20, 20), src);
    SplitImageToFiles(Options(), src, out(), ProgressMode::None, progress, result);
    ASSERT_EQ(result.tiles.size(), 4u);
    EXPECT_EQ(result.tiles[0], out() + "noext_1_1");
    for (const std::string& f : result.tiles) EXPECT_FALSE(fs::exists(f)) << f;
    EXPECT_EQ(result.Written(), std::vector<std::string>{out() + "noext.htm"});
    EXPECT_NE(ReadFile(out() + "noext.htm").find("<img src=\"noext_2_2\" width=10 height=10>"),
              std::string::npos);
}

TEST_F(TileExport, NoPageWithoutTheHtmlOption) {
    const std::string src = MakeSource("n.png", 20, 20);
    SplitOptions o = Options();
    o.writeHtml = false;
    SplitImageToFiles(o, src, out(), ProgressMode::None, progress, result);
    EXPECT_EQ(result.tiles.size(), 4u);
    EXPECT_FALSE(fs::exists(out() + "n.htm"));
}

TEST_F(TileExport, LoadFailureRaisesWithThePathAndEmptiesTheList) {
    const std::string src = dir / "broken.png";
    // A PNG signature followed by junk, so the file starts like a PNG but cannot be decoded.
    WriteFile(src, "\x89PNG\r\n\x1a\n not really");
    // A stale entry, to show that the split empties the list before it fails.
    result.tiles = {"left over"};
    try {
        SplitImageToFiles(Options(), src, out(), ProgressMode::OwnWindow, progress, result);
        FAIL() << "no error";
    } catch (const Error& e) {
        // The message is the load-failure text directly followed by the path, with no separator.
        EXPECT_EQ(std::string(e.what()), "图像加载失败!" + src);
    }
    EXPECT_TRUE(result.tiles.empty());
    // The failure comes before the window is opened and before the output directory is made.
    EXPECT_TRUE(progress.calls.empty());
    EXPECT_FALSE(fs::exists(out()));
}

TEST_F(TileExport, GridErrorWritesNothing) {
    const std::string src = MakeSource("g.png", 5, 5);
    // Six columns cannot be cut from a 5-pixel-wide image; the error comes before any progress
    // call or directory.
    EXPECT_THROW(
        SplitImageToFiles(Options("6", "2"), src, out(), ProgressMode::OwnWindow, progress, result),
        Error);
    EXPECT_TRUE(progress.calls.empty());
    EXPECT_FALSE(fs::exists(out()));
}

TEST_F(TileExport, DirectoryThatCannotBeMadeEndsTheSplitWithItsMessage) {
    const std::string src = MakeSource("d.png", 20, 20);
    // A regular file named blocker makes blocker/tiles/ impossible to create.
    WriteFile(dir / "blocker", "a file where a directory should be");
    const std::string target = dir.dir() + "blocker/tiles/";
    try {
        SplitImageToFiles(Options(), src, target, ProgressMode::OwnWindow, progress, result);
        FAIL() << "no error";
    } catch (const Error& e) {
        // The message is the text, then CRLF, then the target path.
        EXPECT_EQ(std::string(e.what()), "目录不能被建立!\r\n" + target);
    }
    EXPECT_TRUE(result.tiles.empty());
    // The window opened for OwnWindow is closed before the error leaves the split.
    EXPECT_EQ(progress.calls.back(), "close");
}

TEST_F(TileExport, TileThatCannotBeCreatedLeavesExactlyTheWrittenTilesListed) {
    const std::string src = MakeSource("t.png", 40, 40);
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        const std::string target = out() + std::to_string(threads) + "/";
        // A directory with a tile's name makes creating that file fail; in the 2 x 3 grid it is
        // the third tile, after t_1_1 and t_1_2.
        fs::create_directories(target + "t_2_1.png");  // a directory in the way of one tile
        SplitOptions o = Options("2", "3");
        o.threads = threads;
        try {
            SplitImageToFiles(o, src, target, ProgressMode::None, progress, result);
            FAIL() << "no error";
        } catch (const Error& e) {
            // rfind(prefix, 0) == 0 tests that the message starts with the prefix; what follows it
            // is not checked.
            EXPECT_EQ(
                std::string(e.what()).rfind("Cannot create file \"" + target + "t_2_1.png\". ", 0),
                0u)
                << e.what();
        }
        std::vector<std::string> onDisk;
        // Only regular files count, so the blocking directory is left out; the sorted lists must
        // match whatever tiles the workers finished before the failure.
        for (const auto& entry : fs::directory_iterator(target))
            if (entry.is_regular_file()) onDisk.push_back(entry.path().string());
        std::sort(onDisk.begin(), onDisk.end());
        std::vector<std::string> listed = result.tiles;
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, onDisk);
        // At least the two tiles of row 1, which come before the blocked one, must be listed, with
        // t_1_1 first.
        EXPECT_GE(result.tiles.size(), 2u);
        EXPECT_EQ(result.tiles[0], target + "t_1_1.png");
        EXPECT_FALSE(fs::exists(target + "t.htm"));
    }
}

// However the rows are banded and however many encoders run, the split writes the same
// result.tiles, lists them in the same order and makes the same progress calls; tiles taller
// than a band are fed to their open writers band by band, and those whose format needs
// the whole tile (BMP, GIF) are collected beside their target and written from there.
TEST_F(TileExport, BandsAndThreadsDoNotChangeWhatIsWritten) {
    // A JPEG source, so OutputFormat::Source writes JPEG tiles; PNG streams its rows, while BMP
    // and GIF need the whole tile.
    const std::string src = MakeSource("b.jpg", 301, 203, "-quality 92");
    for (OutputFormat format :
         {OutputFormat::Source, OutputFormat::Png, OutputFormat::Bmp, OutputFormat::Gif}) {
        SCOPED_TRACE(int(format));
        std::vector<std::string> firstFiles, firstCalls, firstBytes;
        struct Run {
            unsigned threads;
            size_t bandBytes;
        };
        // 301 x 3 x 16 bytes is 16 rows of the 301-pixel-wide RGB source and 301 x 3 x 5 is 5
        // rows, both well under a tile's 101 rows; 1 byte is less than one row.
        for (const Run& run : {Run{1, 0}, Run{1, 301 * 3 * 16}, Run{3, 301 * 3 * 5}, Run{2, 1}}) {
            SCOPED_TRACE(std::to_string(run.threads) + " threads, band " +
                         std::to_string(run.bandBytes));
            SplitOptions o = Options("2", "2");
            o.format = format;
            o.threads = run.threads;
            o.bandBytes = run.bandBytes;
            // Each run gets a directory named format-threads-band; the last loop reads the
            // 2-thread, 1-byte-band runs back by these names.
            const std::string target = out() + std::to_string(int(format)) + "-" +
                                       std::to_string(run.threads) + "-" +
                                       std::to_string(run.bandBytes) + "/";
            RecordingProgress calls;
            SplitImageToFiles(o, src, target, ProgressMode::CallersSecondaryBar, calls, result);
            ASSERT_EQ(result.tiles.size(), 4u);
            std::vector<std::string> names, bytes;
            for (const std::string& f : result.tiles) {
                // Names are compared without the run's directory, which differs between runs.
                names.push_back(f.substr(target.size()));
                bytes.push_back(ReadFile(f));
            }
            // The first run of each format is the reference for the others.
            if (firstFiles.empty()) {
                firstFiles = names;
                firstCalls = calls.calls;
                firstBytes = bytes;
                continue;
            }
            EXPECT_EQ(names, firstFiles);
            EXPECT_EQ(calls.calls, firstCalls);
            // EXPECT_TRUE keeps the binary tile contents out of the failure message.
            EXPECT_TRUE(bytes == firstBytes);
        }
    }
    // The tiles are the source's rectangles, in a reader we did not write.
    for (const char* tile : {"2-2-1/b_2_2.png", "4-2-1/b_2_2.bmp"}) {
        // Tile 2_2 of the 2 x 2 grid is the 150 x 101 rectangle at (150, 101); the AE metric
        // counts differing pixels, and there must be none.
        const auto cmp = RunCommand("compare -metric AE " + ShellQuote(src + "[150x101+150+101]") +
                                    " " + ShellQuote(out() + tile) + " null: 2>&1");
        EXPECT_EQ(Trimmed(cmp.out), "0") << tile << ": " << cmp.out;
    }
}

// A file damaged after its header fails as a load failure once its good rows are cut:
// the tiles written before the damage stay and are exactly those listed; no page.
TEST_F(TileExport, DamageBelowTheHeaderEndsTheSplitAsALoadFailure) {
    // A 200 x 400 JPEG at quality 95; keeping three quarters of its bytes leaves the header and
    // the upper rows readable.
    const std::string whole = MakeSource("whole.jpg", 200, 400, "-quality 95");
    const std::string bytes = ReadFile(whole);
    const std::string src = dir / "cut.jpg";
    WriteFile(src, bytes.substr(0, bytes.size() * 3 / 4));
    for (unsigned threads : {1u, 2u}) {
        SCOPED_TRACE(threads);
        SplitOptions o = Options("2", "4");
        o.threads = threads;
        const std::string target = out() + std::to_string(threads) + "/";
        RecordingProgress calls;
        try {
            SplitImageToFiles(o, src, target, ProgressMode::OwnWindow, calls, result);
            FAIL() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "图像加载失败!" + src);
        }
        std::vector<std::string> onDisk;
        // Every entry counts here, so a page written by mistake would break the equality.
        for (const auto& entry : fs::directory_iterator(target))
            onDisk.push_back(entry.path().string());
        std::sort(onDisk.begin(), onDisk.end());
        EXPECT_EQ(result.tiles, onDisk);
        // The 2 x 4 grid has eight 100 x 100 tiles; at least the first row's two and fewer than
        // all eight are expected.
        EXPECT_GE(result.tiles.size(), 2u);
        EXPECT_LT(result.tiles.size(), 8u);
        EXPECT_EQ(calls.calls.back(), "close");
    }
}

// Splitting takes memory by the image's width, not its size: a 20000 x 20000 image (1.2 GB
// as it is decoded) splits into four tall tiles within 600 MB of address space, whether
// the tiles are written as their rows come (JPEG) or collected whole first (24-bit BMP,
// two of them open at once in a row of tiles).
// An 8-bit palette BMP of many colours, written row by row: the tools that make palette
// result.tiles hold the whole picture.
void WritePaletteBmp(const std::string& path, int width, int height) {
    // Writes an uncompressed 8-bit BMP by hand, holding only one row at a time, so the 20000 x
    // 20000 source never sits whole in memory.
    std::ofstream out(path, std::ios::binary);
    // Writes v little-endian in `bytes` bytes, low byte first.
    auto put = [&out](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.put(char(v >> (8 * i)));
    };
    // Rows are padded to a multiple of four bytes, e.g. width 5 gives 8. The pixels start after
    // the 14-byte file header, the 40-byte info header and 256 four-byte palette entries, 1078
    // bytes in.
    const uint32_t stride = (uint32_t(width) + 3) & ~3u, offset = 14 + 40 + 1024;
    out.write("BM", 2);
    // File header: total size, four reserved zero bytes, and the pixel offset.
    put(offset + stride * uint32_t(height), 4), put(0, 4), put(offset, 4);
    // Info header: its size, the width, a positive height (rows stored bottom-up), one plane, and
    // 8 bits per pixel.
    put(40, 4), put(uint32_t(width), 4), put(uint32_t(height), 4), put(1, 2), put(8, 2);
    // No compression, the pixel data size, the two resolution fields, 256 palette colours, and
    // then an important-colour count of 0.
    put(0, 4), put(stride * uint32_t(height), 4), put(2835, 4), put(2835, 4), put(256, 4);
    put(0, 4);
    // Each entry's low byte steps down with i while its third byte steps up, so all 256 entries
    // differ.
    for (uint32_t i = 0; i < 256; ++i) put((255 - i) | (i * 7 % 256) << 8 | i << 16, 4);
    // The padding bytes past the width stay zero in every row, since only the first width bytes
    // are ever set.
    std::string row(stride, '\0');
    for (int y = 0; y < height; ++y) {
        // char() keeps the low 8 bits of the sum, so the indices wrap through the palette across
        // the image.
        for (int x = 0; x < width; ++x) row[size_t(x)] = char(x / 3 + y / 5 + (x ^ y) / 64);
        out.write(row.data(), std::streamsize(row.size()));
    }
    // ASSERT_TRUE in a void helper only returns from the helper; the calling test goes on.
    ASSERT_TRUE(out.good()) << path;
}

TEST_F(TileExport, LargeImageSplitsWithinAFractionOfItsDecodedSize) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves terabytes of address space for itself";
#endif
    ASSERT_TRUE(ToolsAvailable({"vips", "identify", "exiftool"}));
    // A pattern that varies everywhere, made by libvips without holding the image; the
    // false colours make it an RGB picture, and it carries EXIF fields for the tiles.
    const std::string grey = dir / "grey.v", photo = dir / "large.jpg";
    // sines makes the greyscale pattern as a libvips file, and falsecolour maps it to colour and
    // writes a quality-80 JPEG. exiftool then sets the three fields that the TIFF case reads back.
    ASSERT_TRUE(Succeeds("vips sines " + ShellQuote(grey) +
                         " 20000 20000 --uchar --hfreq 37 --vfreq 23 && vips falsecolour " +
                         ShellQuote(grey) + " " + ShellQuote(photo + "[Q=80]") +
                         " && exiftool -q -overwrite_original -Make=Acme "
                         "-DateTimeOriginal='2020:01:02 03:04:05' -ExposureTime=0.01 " +
                         ShellQuote(photo)));
    // The intermediate greyscale file is no longer needed.
    fs::remove(grey);
    const std::string palette = dir / "large.bmp";
    WritePaletteBmp(palette, 20000, 20000);
    struct Case {
        const char* format;
        const std::string& source;
        const char* type;  // as ImageMagick names the tiles' format
    };
    // Half the decoded size, plus the address space the program's libraries map before any
    // work (about 100 MB: the codecs, ICU's data for libarchive's XML, PROJ).
    constexpr long kLimitKiB = 614400 + 102400;
    // Only the PNG case splits the palette BMP; the others split the JPEG.
    const Case cases[] = {
        {"jpg", photo, "JPEG"}, {"bmp", photo, "BMP3"},  {"tif", photo, "TIFF"},
        {"gif", photo, "GIF"},  {"png", palette, "PNG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string target = out() + c.format + "/";
        // ulimit -v in the same shell caps the address space of the CLI started after it, in KiB:
        // 614400 + 102400 = 716800 KiB, that is 600 MiB plus 100 MiB.
        const auto r = RunCommand(
            "ulimit -v " + std::to_string(kLimitKiB) + "; " + ShellQuote(SLICEVA_CLI_PATH) +
            " split -q --no-html --cols 2 --rows 2 --format " + c.format + " -o " +
            ShellQuote(target) + " " + ShellQuote(c.source) + " 2>&1");
        if (r.status != 0) {  // and the next format is still tried
            ADD_FAILURE() << r.out;
            fs::remove_all(target);
            continue;
        }
        const std::string name = fs::path(c.source).stem().string();
        // Each tile of the 2 x 2 split is 10000 x 10000; -ping reads the header without decoding
        // the pixels.
        for (const char* rc : {"1_1", "1_2", "2_1", "2_2"}) {
            const std::string tile = target + name + "_" + rc + "." + c.format;
            EXPECT_EQ(Trimmed(MustRun("identify -ping -format '%m %wx%h' " + ShellQuote(tile))),
                      std::string(c.type) + " 10000x10000")
                << tile;
        }
        if (std::string(c.format) == "png") {  // a palette file, as its source is
            const std::string tile = target + name + "_2_2.png";
            // Colour type 3 is PNG's palette type.
            EXPECT_EQ(
                MustRun("identify -ping -format '%[png:IHDR.color-type-orig]' " + ShellQuote(tile)),
                "3");
        }
        if (std::string(c.format) == "tif") {
            const std::string tile = target + name + "_2_2.tif";
            // The ExposureTime of 0.01 reads back as 1/100.
            EXPECT_EQ(
                MustRun("exiftool -s3 -Make -DateTimeOriginal -ExposureTime " + ShellQuote(tile)),
                "Acme\n2020:01:02 03:04:05\n1/100\n");
            // "rror" catches both "Error" and "error" in tiffinfo's output.
            EXPECT_EQ(RunCommand("tiffinfo " + ShellQuote(tile) + " 2>&1").out.find("rror"),
                      std::string::npos);
        }
        fs::remove_all(target);  // 1.2 GB of BMP tiles
    }
}

TEST_F(TileExport, CountsBelowOneWriteNoTileAndAnEmptyTable) {
    // Tile sizes of -30 give counts below one, so no tile is cut; the page still holds a table
    // with the source's height but no rows.
    const std::string src = MakeSource("c.png", 100, 100);
    SplitOptions o = Options();
    o.mode.kind = SplitMode::BySize;
    o.mode.tileWidthText = "-30";
    o.mode.tileHeightText = "-30";
    SplitImageToFiles(o, src, out(), ProgressMode::OwnWindow, progress, result);
    EXPECT_TRUE(result.tiles.empty());
    const std::string page = ReadFile(out() + "c.htm");
    EXPECT_EQ(page.find("<tr>"), std::string::npos);
    EXPECT_NE(page.find("height=100>\r\n  </table>"), std::string::npos);
}

}  // namespace
}  // namespace sliceva::test
