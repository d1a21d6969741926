#pragma once
// Where a pyramid's files go: a tree of files under their own paths, or the entries of one
// zip archive named by those paths. Both write every file through PendingFile.
#include <memory>
#include <string>

#include "imaging/bitmap.h"
#include "imaging/codecs/codec.h"
#include "imaging/io_params.h"

namespace sliceva {

class PyramidStore {
public:
    virtual ~PyramidStore() = default;
    // Encodes `tile` with `writer`, carrying `source` by the tile record rule, and stores it
    // under `path`. Called from several worker threads at once. Raises the tile writer's
    // errors, or "Cannot create file" naming the archive.
    virtual void PutTile(const std::string& path, const Bitmap& tile, const FormatRow& writer,
                         const IOParams& source) = 0;
    // Stores a whole text file, its directory made.
    virtual void PutText(const std::string& path, const std::string& text) = 0;
    // Stores a copy of the regular file at `source`.
    virtual void PutFile(const std::string& path, const std::string& source) = 0;
    // Completes the store: an archive gets its directory and is renamed into place.
    virtual void Finish() {}
    // The file the store makes when it is one archive; "" for a tree.
    virtual std::string Archive() const { return {}; }
};

std::unique_ptr<PyramidStore> MakeTreeStore();
// Makes the archive at `archivePath` under a temporary name; raises "Cannot create file"
// with the path when it cannot. Entries are stored uncompressed: tiles are compressed
// already, and a viewer can read a stored entry in place.
std::unique_ptr<PyramidStore> MakeZipStore(const std::string& archivePath);

}  // namespace sliceva
