#pragma once
// The HTML page beside a split's tiles: a borderless table at the size the tiles cover,
// one cell per tile, that puts the tiles back together in a browser. Every kind of split
// writes it here, so that every page escapes names the same way.
#include <span>
#include <string>

#include "split/grid.h"
#include "split/tile_export.h"
#include "split/tile_plan.h"

namespace sliceva {

// The page's title line, naming the program that made it.
std::string PageTitleLine();

// A file name as a URL path segment: every byte but the unreserved characters (ASCII
// letters, digits and "-._~") as %XX, so that any name, whatever bytes it holds, names the
// tile from the page.
std::string PercentEncode(const std::string& text);
// The text for a double-quoted HTML attribute: & < > " and ' as character references.
std::string EscapeHtml(const std::string& text);

// The page of a split along `plan`, one cell per planned tile at the size the plan covers:
// lines ended by CR LF, UTF-8 without byte-order mark. The tiles left out as blank (by their
// place in the plan, in rising order) get an empty cell of their size.
std::string TilePageText(const SplitOptions& options, const TilePlan& plan,
                         std::span<const SplitResult::BlankTile> blanks = {});

// Where a split into `outputDir` of tiles named after `base` puts its page.
std::string TilePagePath(const std::string& outputDir, const std::string& base);

// Writes that page to TilePagePath, making the directory first.
void WriteTilePage(const SplitOptions& options, const TilePlan& plan, const std::string& base,
                   const std::string& outputDir,
                   std::span<const SplitResult::BlankTile> blanks = {});

}  // namespace sliceva
