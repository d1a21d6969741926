/*
 * Builds the page that lays the split tiles out again as a table, along with the escaping helpers
 * that the viewer pages also use. TilePageText walks the plan row by row and emits one of three
 * cells for each tile: an empty sized cell for a blank, a plain image where the file equals its
 * core, or a cropping div otherwise. WriteTilePage makes the directory and writes the result to
 * <outputDir><base>.htm.
 */
#include "split/html_page.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "support/files.h"
#include "support/home_page.h"
#include "support/path_text.h"
#include "support/user_texts.h"

namespace sliceva {

std::string PageTitleLine() {
    return std::string("  <title>Generated with ") + texts::kProgramName + " (" + kHomePageUrl +
           ")</title>";
}

// Keeps only unreserved characters and writes every other byte as %XX in upper-case hex. A space
// becomes %20, and each byte of a multibyte UTF-8 character gets its own escape. '/' is escaped
// too, which is why PageUrl encodes segment by segment.
std::string PercentEncode(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
            u == '-' || u == '.' || u == '_' || u == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[u >> 4];
            encoded += kHex[u & 15];
        }
    }
    return encoded;
}

// Replaces all five characters that can start markup or end a quoted attribute, so the result can
// stand in element text and in either kind of quoted attribute.
std::string EscapeHtml(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string TilePageText(const SplitOptions& options, const TilePlan& plan,
                         std::span<const SplitResult::BlankTile> blanks) {
    std::string page;
    const auto line = [&page](const std::string& text) { page += text + "\r\n"; };
    line("<html>");
    line("<head>");
    // Names hold any bytes the file system allows; the page says how to read its own.
    line("  <meta charset=\"utf-8\">");
    line(PageTitleLine());
    line("</head>");
    line("<body>");
    // The size the tiles cover: a table declaring more would make the browser stretch a row
    // or column.
    line("  <table cellspacing=0 cellpadding=0 border=0 width=" +
         std::to_string(plan.coveredWidth) + " height=" + std::to_string(plan.coveredHeight) + ">");
    // The prefix is the user's own address text; the tile name becomes a URL path segment.
    const std::string prefix = EscapeHtml(Trim(options.addressPrefix));
    // Blanks are matched against a row-major count of the tiles, so they take effect only when
    // listed in ascending index order. Because of the short-circuit, index advances only while
    // blanks remain, and it is read nowhere else.
    auto blank = blanks.begin();
    size_t index = 0;
    for (int r = 1; r <= plan.grid.RowCount; ++r) {
        line("    <tr>");
        for (const PlannedTile& tile : plan.Row(r)) {
            if (blank != blanks.end() && blank->index == index++) {
                ++blank;
                // An empty div of the core's size keeps the row and column widths, so the table
                // stays aligned.
                line("      <td><div style=\"width:" + std::to_string(tile.core.width) +
                     "px;height:" + std::to_string(tile.core.height) + "px\"></div></td>");
                continue;
            }
            // The tag is left open so both branches can close it; the cropped branch adds a style
            // before closing.
            const std::string image = "<img src=\"" + prefix + PercentEncode(tile.fileName) +
                                      "\" width=" + std::to_string(tile.file.width) +
                                      " height=" + std::to_string(tile.file.height);
            // Otherwise, negative margins shift the image by the core's offset inside the file.
            // For example, a core at x 110 in a file starting at x 100 gets margin-left:-10px.
            if (tile.file == tile.core) {
                line("      <td>" + image + "></td>");
                continue;
            }
            // The cell shows the tile's core only: its overlap and padding are cropped away,
            // so the page shows no doubled seam.
            line("      <td><div style=\"width:" + std::to_string(tile.core.width) +
                 "px;height:" + std::to_string(tile.core.height) + "px;overflow:hidden\">" + image +
                 " style=\"display:block;margin-left:-" +
                 std::to_string(tile.core.x - tile.file.x) + "px;margin-top:-" +
                 std::to_string(tile.core.y - tile.file.y) + "px\"></div></td>");
        }
        line("    </tr>");
    }
    line("  </table>");
    line("</body>");
    line("</html>");
    return page;
}

std::string TilePagePath(const std::string& outputDir, const std::string& base) {
    // outputDir is joined as given, so it must already end in a separator.
    return outputDir + base + ".htm";
}

void WriteTilePage(const SplitOptions& options, const TilePlan& plan, const std::string& base,
                   const std::string& outputDir, std::span<const SplitResult::BlankTile> blanks) {
    const std::string text = TilePageText(options, plan, blanks);
    const std::string path = TilePagePath(outputDir, base);
    MakeFileDir(path);
    WriteTextFile(path, text);
}

}  // namespace sliceva
