#pragma once
// Writes one tile in the format of its file name's extension, carrying the source's
// file parameters; the few settings that must not follow a tile are reset.
#include <cstdio>
#include <memory>
#include <string>

#include "imaging/bitmap.h"
#include "imaging/codecs/codec.h"
#include "imaging/image_stream.h"
#include "imaging/io_params.h"
#include "support/files.h"

namespace sliceva {

// True when the record holds an EXIF thumbnail that is not empty. When `thumbnail` is
// given and the result is true, the thumbnail is copied there as 24-bit RGB.
bool GetExifThumbnail(const IOParams& params, Bitmap* thumbnail = nullptr);

// The width of a tile's EXIF thumbnail; its height keeps the picture's proportion.
constexpr int kThumbnailWidth = 160;

// The record of a picture cut from (or joined out of) pictures with the record `source`:
// upright, whatever the source said, and a fax compression only with one bilevel sample;
// resolution and everything else copied. Its thumbnail is still the source's until
// RemakeThumbnail gives it one of the picture written.
IOParams TileRecord(const IOParams& source);

// Where `record` carries an EXIF thumbnail and `image` is not empty, replaces it by `image`
// resampled (triangle) to kThumbnailWidth wide and at least one pixel high.
void RemakeThumbnail(IOParams& record, const Bitmap& image);

// Makes the target's directory, then writes `tile` (its colour pixels; alpha is not
// written) with a copy of `source`, under a temporary name renamed into place. An
// extension without a writer writes nothing and reports nothing. Raises "目录为空!",
// "目录不能被建立!\r\n<dir>", "Cannot create file ..." when the system fails a write, or
// "图像保存失败!<path>" when the writer refuses the tile; no file is left under `path`
// by a failure.
void WriteTileImage(const Bitmap& tile, const std::string& path, const IOParams& source);

// WriteTileImage for a tile that arrives row band by row band: the same file, byte for
// byte. Formats that can take rows write them as they come, so a tall tile costs a few
// rows; where the file needs the whole tile first (a palette, interlacing, an EXIF
// thumbnail of the tile) the tile is collected and written at the end. A tile that
// arrives in more than one band is collected in an unnamed scratch file beside its target
// instead of memory, and such tiles are brought back and written one at a time in the
// whole process: the tiles of a row that are all open at once never all sit in memory.
class TileFileWriter {
public:
    // Makes the target's directory and prepares the record; raises as WriteTileImage does.
    // `writer` is the format the file is written in (see WriterFor); null writes nothing.
    // With `asTile` off the record is applied as the load left it, without the resets
    // of a tile (the whole image written again, as SaveImage writes it). A tile carries
    // the map place `place` gives it, none without (the source's place is not the tile's).
    TileFileWriter(std::string path, const FormatRow* writer, int width, int height,
                   const IOParams& source, bool asTile = true, const Georeference* place = nullptr);
    // A tile that was not finished leaves no file behind.
    ~TileFileWriter();
    TileFileWriter(const TileFileWriter&) = delete;
    TileFileWriter& operator=(const TileFileWriter&) = delete;

    // Takes the next `count` rows of the tile: 24-bit RGB, `stride` bytes apart.
    void addRows(const uint8_t* rows, size_t stride, int count);

    enum class Outcome { Written, NoWriter };
    // Completes the file and puts it in place under its name: Written, or NoWriter when
    // there is no writer and nothing was written. A failure raises and leaves nothing under
    // the name: "Cannot create file" with the path and the system's reason when the system
    // fails a write, "图像保存失败!<path>" (with the writer's reason where it gives one) when
    // the format's writer refuses the tile or memory runs out.
    Outcome finish();

private:
    void start(const IOParams& source, const Georeference* place);
    void takeRows(const uint8_t* rows, size_t stride, int count);
    void complete();
    [[noreturn]] void raiseOutOfMemory();
    void startStreaming();
    void discard();
    void collect(const uint8_t* rows, size_t stride, int count);
    void writeCollected();

    std::string path_;
    int width_, height_;
    int rowsTaken_ = 0;
    IOParams record_;
    const FormatRow* codec_ = nullptr;  // null: no writer for this extension, nothing written
    // Streaming: the rows go to the writer, the file under a temporary name.
    std::unique_ptr<RowWriter> rows_;
    std::unique_ptr<PendingFile> pending_;
    int error_ = 0;        // errno of the first failed step
    bool failed_ = false;  // the format's writer failed
    // Collecting: the whole tile, written at the end; in memory when it arrives at once,
    // else in the scratch file until then.
    Bitmap tile_;
    int scratch_ = -1;  // descriptor of the scratch file, -1 while there is none
    bool collecting_ = false;
    bool asTile_ = true;
};

}  // namespace sliceva
