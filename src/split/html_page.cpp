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

std::string TilePageText(const SplitOptions& options, const std::string& base,
                         const std::string& ext, const TileGrid& grid, int width, int height) {
    std::string page;
    const auto line = [&page](const std::string& text) { page += text + "\r\n"; };
    line("<html>");
    line("<head>");
    // Names hold any bytes the file system allows; the page says how to read its own.
    line("  <meta charset=\"utf-8\">");
    line(PageTitleLine());
    line("</head>");
    line("<body>");
    // The size the tiles cover: an even split drops the remainder pixels, and a table
    // declaring more would make the browser stretch a row or column. A grid without tiles
    // leaves the table empty at the source's size.
    const bool anyTile =
        grid.ColumnCount >= 1 && grid.RowCount >= 1 && grid.TileWidth >= 1 && grid.TileHeight >= 1;
    const int64_t coveredWidth =
        anyTile ? std::min<int64_t>(width, int64_t{grid.ColumnCount} * grid.TileWidth) : width;
    const int64_t coveredHeight =
        anyTile ? std::min<int64_t>(height, int64_t{grid.RowCount} * grid.TileHeight) : height;
    line("  <table cellspacing=0 cellpadding=0 border=0 width=" + std::to_string(coveredWidth) +
         " height=" + std::to_string(coveredHeight) + ">");
    // The prefix is the user's own address text; the tile name becomes a URL path segment.
    const std::string prefix = EscapeHtml(Trim(options.addressPrefix));
    for (int r = 1; r <= grid.RowCount; ++r) {
        line("    <tr>");
        const int top = (r - 1) * grid.TileHeight;
        const int h = std::min(grid.TileHeight, height - top);
        for (int c = 1; c <= grid.ColumnCount; ++c) {
            const int left = (c - 1) * grid.TileWidth;
            const int w = std::min(grid.TileWidth, width - left);
            line("      <td><img src=\"" + prefix +
                 PercentEncode(TileName(options, base, ext, r, c)) +
                 "\" width=" + std::to_string(w) + " height=" + std::to_string(h) + "></td>");
        }
        line("    </tr>");
    }
    line("  </table>");
    line("</body>");
    line("</html>");
    return page;
}

void WriteTilePage(const SplitOptions& options, const std::string& base, const std::string& ext,
                   const TileGrid& grid, int width, int height, const std::string& outputDir) {
    const std::string text = TilePageText(options, base, ext, grid, width, height);
    const std::string path = outputDir + base + ".htm";
    MakeFileDir(path);
    PendingFile out(path);
    std::fwrite(text.data(), 1, text.size(), out.stream());
    out.Commit();
}

}  // namespace sliceva
