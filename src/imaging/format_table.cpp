/*
 * Builds the one table of image formats that loading, saving and format detection look up. Rows
 * lists each format as a FormatRow. A row backed by a codec passes through its With...Codec
 * function, which fills in that codec's functions. A row without a codec only names a file type
 * and the extensions it reads. FormatTable sorts the rows by priority on its first call and
 * returns the same sorted vector ever after.
 */
#include "imaging/format_table.h"

#include <algorithm>

#include "imaging/codecs/codec_list.h"

namespace sliceva {

namespace {

// Each codec fills in its functions (WithJpegCodec and its kin, imaging/codecs/codec_list.h).
std::vector<FormatRow> Rows() {
    // The listed order is not the table order, because FormatTable re-sorts by priority. For
    // example HEIF (164) and AVIF (166) land between RAW (160) and DICOM (170), and WEBP (300) and
    // JXL (310) land after WMV (260), though they are listed before the plain rows. Only JPEG,
    // PNG, BMP and TIFF set contentOverridesExtension, the four whose content wins over the
    // extension. Only RAW sets readsBeforeContent. TGA, WBMP, RAW and the rows without a codec
    // have no signature.
    return {
        WithJpegCodec({.fileType = "JPEG",
                       .reads = {".jpg", ".jpeg", ".jpe", ".jif"},
                       .writes = {".jpg", ".jpeg", ".jpe", ".jif"},
                       .signature = &IsJpegSignature,
                       .priority = 10,
                       .contentOverridesExtension = true}),
        WithPngCodec({.fileType = "PNG",
                      .reads = {".png"},
                      .writes = {".png"},
                      .signature = &IsPngSignature,
                      .priority = 20,
                      .contentOverridesExtension = true}),
        WithBmpCodec({.fileType = "BMP",
                      .reads = {".bmp", ".dib", ".rle"},
                      .writes = {".bmp", ".dib", ".rle"},
                      .signature = &IsBmpSignature,
                      .priority = 30,
                      .contentOverridesExtension = true}),
        WithGifCodec({.fileType = "GIF",
                      .reads = {".gif"},
                      .writes = {".gif"},
                      .signature = &IsGifSignature,
                      .priority = 40}),
        // ".xif" files are opened as TIFF but never written.
        WithTiffCodec({.fileType = "TIFF",
                       .reads = {".tif", ".tiff", ".fax", ".g3f", ".g3n", ".xif"},
                       .writes = {".tif", ".tiff", ".fax", ".g3f", ".g3n"},
                       .signature = &IsTiffSignature,
                       .priority = 50,
                       .contentOverridesExtension = true}),
        WithJp2Codec({.fileType = "JP2",
                      .reads = {".jp2"},
                      .writes = {".jp2"},
                      .signature = &IsJp2Signature,
                      .priority = 60}),
        WithJ2kCodec({.fileType = "J2K",
                      .reads = {".j2k", ".jpc", ".j2c"},
                      .writes = {".j2k", ".jpc", ".j2c"},
                      .signature = &IsJ2kSignature,
                      .priority = 70}),
        WithPsdCodec({.fileType = "PSD",
                      .reads = {".psd"},
                      .writes = {".psd"},
                      .signature = &IsPsdSignature,
                      .priority = 80}),
        WithIconCodec({.fileType = "ICO",
                       .reads = {".ico"},
                       .writes = {".ico"},
                       .signature = &IsIconSignature,
                       .priority = 90}),
        // Cursors are read like icons and not written: a tile split to ".cur" is not written
        // at all.
        WithIconCodec({.fileType = "CUR",
                       .reads = {".cur"},
                       .writes = {},
                       .signature = &IsCursorSignature,
                       .priority = 100}),
        WithDcxCodec({.fileType = "DCX",
                      .reads = {".dcx"},
                      .writes = {".dcx"},
                      .signature = &IsDcxSignature,
                      .priority = 110}),
        // ".pbm", ".pgm" and ".ppm" choose the kind written; ".pxm" takes it from the record.
        WithPnmCodec({.fileType = "PNM",
                      .reads = {".pxm", ".pbm", ".pgm", ".ppm"},
                      .writes = {".pxm", ".pbm", ".pgm", ".ppm"},
                      .signature = &IsPnmSignature,
                      .priority = 120}),
        WithPcxCodec({.fileType = "PCX",
                      .reads = {".pcx"},
                      .writes = {".pcx"},
                      .signature = &IsPcxSignature,
                      .priority = 130}),
        WithTgaCodec({.fileType = "TGA",
                      .reads = {".tga", ".targa", ".vda", ".icb", ".vst", ".pix"},
                      .writes = {".tga", ".targa", ".vda", ".icb", ".vst", ".win"},
                      .priority = 140}),
        WithWbmpCodec(
            {.fileType = "WBMP", .reads = {".wbmp"}, .writes = {".wbmp"}, .priority = 150}),
        // LibRaw tells many kinds by size or maker notes, not by leading bytes.
        WithRawCodec({.fileType = "RAW",
                      .reads = {".crw", ".cr2", ".nef", ".raw", ".pef", ".raf", ".x3f", ".bay",
                                ".orf", ".srf", ".mrw", ".dcr", ".sr2"},
                      .writes = {},
                      .priority = 160,
                      .readsBeforeContent = true}),
        WithHeifCodec({.fileType = "HEIF",
                       .reads = {".heic", ".heif", ".hif"},
                       .writes = {".heic", ".heif", ".hif"},
                       .signature = &IsHeifSignature,
                       .priority = 164}),
        WithAvifCodec({.fileType = "AVIF",
                       .reads = {".avif"},
                       .writes = {".avif"},
                       .signature = &IsAvifSignature,
                       .priority = 166}),
        WithWebpCodec({.fileType = "WEBP",
                       .reads = {".webp"},
                       .writes = {".webp"},
                       .signature = &IsWebpSignature,
                       .priority = 300}),
        WithJxlCodec({.fileType = "JXL",
                      .reads = {".jxl"},
                      .writes = {".jxl"},
                      .signature = &IsJxlSignature,
                      .priority = 310}),
        // Kinds the open dialog offers without a reader here: medical images, metafiles,
        // layer and vector documents, HD Photo and video. Naming them keeps their extensions
        // known, so that loading one fails as a failed read, while a JPEG, PNG, BMP or TIFF
        // file carrying such an extension still loads by its content. Video never loads.
        {.fileType = "DICOM", .reads = {".dcm", ".dic", ".dicom", ".v2"}, .priority = 170},
        {.fileType = "WMF", .reads = {".wmf"}, .priority = 180},
        {.fileType = "EMF", .reads = {".emf"}, .priority = 190},
        {.fileType = "IEV", .reads = {".iev"}, .priority = 200},
        {.fileType = "LYR", .reads = {".lyr"}, .priority = 210},
        {.fileType = "ALL", .reads = {".all"}, .priority = 220},
        {.fileType = "HDP", .reads = {".wdp", ".hdp"}, .priority = 230},
        {.fileType = "AVI", .reads = {".avi"}, .priority = 240},
        {.fileType = "MPEG", .reads = {".mpg", ".mpeg"}, .priority = 250, .neverLoads = true},
        {.fileType = "WMV", .reads = {".wmv"}, .priority = 260, .neverLoads = true},
    };
}

}  // namespace

// Gives a reference to a function-local static. It is built once on the first call, and C++ makes
// that first initialization thread-safe. The reference stays valid for the rest of the program, so
// callers may keep pointers to its rows.
const std::vector<FormatRow>& FormatTable() {
    // The lambda is invoked at once, so the sorted vector itself initializes the const static.
    // Nothing can change it afterwards.
    static const std::vector<FormatRow> kTable = [] {
        // Rows runs only this once, so each With...Codec function is also called once per row for
        // the whole program.
        std::vector<FormatRow> rows = Rows();
        // A stable sort keeps rows with equal priority in the order Rows lists them. All
        // priorities shown are distinct, so this matters only if two rows ever share one.
        std::stable_sort(rows.begin(), rows.end(), [](const FormatRow& a, const FormatRow& b) {
            // A strict less-than gives a valid ordering for sorting and puts rows in rising
            // priority. JPEG (10) comes first and JXL (310) comes last.
            return a.priority < b.priority;
        });
        // The sorted local vector is returned by value into kTable.
        return rows;
    }();
    // Every call returns the same object, so row addresses compare equal across calls.
    return kTable;
}

}  // namespace sliceva
