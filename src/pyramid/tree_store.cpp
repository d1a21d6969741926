// A pyramid as a tree of files, each written by the tile writer or as a text file.
#include <filesystem>

#include "imaging/tile_writer.h"
#include "pyramid/pyramid_store.h"
#include "support/files.h"

namespace sliceva {
namespace {

class TreeStore final : public PyramidStore {
public:
    void PutTile(const std::string& path, const Bitmap& tile, const FormatRow& writer,
                 const IOParams& source) override {
        TileFileWriter file(path, &writer, tile.width(), tile.height(), source);
        file.addRows(tile.data(), tile.stride(), tile.height());
        file.finish();
    }

    void PutText(const std::string& path, const std::string& text) override {
        // A bare name lies in the working directory, which is there already.
        MakeFileDir(std::filesystem::absolute(path).string());
        WriteTextFile(path, text);
    }

    void PutFile(const std::string& path, const std::string& source) override {
        NullProgress progress;
        CopyOneFile(source, path, progress);
    }
};

}  // namespace

std::unique_ptr<PyramidStore> MakeTreeStore() { return std::make_unique<TreeStore>(); }

}  // namespace sliceva
