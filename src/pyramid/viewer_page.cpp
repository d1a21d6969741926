// The page beside a pyramid. It names the tiles from numbers written into it rather than
// fetching the description: a page opened from the file system may not fetch files.
#include <nlohmann/json.hpp>

#include "pyramid/pyramid_layout.h"
#include "split/html_page.h"
#include "support/path_text.h"

namespace sliceva::pyramid_steps {

std::string PageUrl(const std::string& base, const std::string& rest) {
    const std::string path = FileNameOf(base, true) + rest;
    std::string url;
    size_t start = 0;
    for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
        url += PercentEncode(path.substr(start, slash - start)) + "/";
    url += PercentEncode(path.substr(start));
    return nlohmann::json(url).dump();  // only unreserved characters, '%' and '/' are left
}

TextFile ViewerPage(const std::string& base, const std::string& tileSource) {
    const std::string folder = kViewerFolder;
    return {base + ".html",
            "<!DOCTYPE html>\n"
            "<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                EscapeHtml(FileNameOf(base, true)) +
                "</title>\n"
                "<style>html, body, #viewer { margin: 0; width: 100%; height: 100%; "
                "background: #000; }</style>\n"
                "</head>\n<body>\n<div id=\"viewer\"></div>\n"
                "<script src=\"" +
                folder + "openseadragon.min.js\"></script>\n<script>\n" +
                "const viewer = OpenSeadragon({\n  id: \"viewer\",\n  prefixUrl: \"" + folder +
                "images/\",\n  tileSources: " + tileSource +
                "\n});\n"
                "// #X,Y,W,H: the part of the picture, in its pixels, to show first.\n"
                "const part = location.hash.slice(1).split(\",\").map(Number);\n"
                "if (part.length === 4 && part.every((n) => Number.isFinite(n)))\n"
                "  viewer.addOnceHandler(\"open\", () => viewer.viewport.fitBounds(\n"
                "      viewer.viewport.imageToViewportRectangle(...part), true));\n"
                "</script>\n</body>\n</html>\n"};
}

}  // namespace sliceva::pyramid_steps
