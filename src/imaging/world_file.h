#pragma once
// World files: the six numbers beside a picture that place it on the map (name.jgw,
// name.pgw, name.tfw, name.wld, ...), with the coordinate system's WKT in name.prj.
#include <string>
#include <vector>

#include "imaging/georeference.h"
#include "imaging/io_params.h"

namespace sliceva {

// Gives a source without a transform of its own the one of a world file beside it (the
// extension's first and last letters and "w", the extension and "w", or "wld") and, where
// the record knows no coordinate system, the WKT of name.prj. Raises Error naming the file
// when a world file or .prj is there but cannot be read or does not hold six numbers.
void ReadWorldFile(const std::string& sourcePath, IOParams& record);

// The extensions (with the dot) of the files written beside every tile of a source placed
// by `geo`, tiles named with `tileExtension`: the world file (for TIFF tiles only when
// `worldFileForTiff`, as the tile carries its place itself), then ".prj" with it where the
// coordinate system is known. None for a source without a transform.
std::vector<std::string> TileSidecarExtensions(const Georeference& geo,
                                               const std::string& tileExtension,
                                               bool worldFileForTiff);

// The path of the file with `extension` beside the tile at `tilePath`.
std::string SidecarPath(const std::string& tilePath, const std::string& extension);

// Writes the files `extensions` names beside the tile at `tilePath`, the tile's top-left
// pixel being the source's pixel (x, y). Raises as WriteTextFile does.
void WriteTileSidecars(const std::string& tilePath, const std::vector<std::string>& extensions,
                       const Georeference& source, int x, int y);

}  // namespace sliceva
