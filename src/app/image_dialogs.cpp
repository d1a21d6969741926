/*
 * Holds the filter lists of the image open and save dialogs as "description|patterns|" text and
 * turns them into the name filters a Qt file dialog takes. QtNameFilters walks that text pair by
 * pair, and OpenImageDialog and SaveImageDialog each build a dialog record from one list.
 */
#include "app/image_dialogs.h"

namespace sliceva {

// One filter a line: "description|patterns|".
// clang-format off
const char kOpenImageFilter[] =
    "一般图像文件 (*.tif;*.gif;*.jpg;*.pcx;*.bmp;*.ico;*.cur;*.png;*.dcm;*.wmf;*.emf;*.tga;"
    "*.pxm;*.wbmp;*.jp2;*.j2k;*.dcx;*.crw;*.psd;*.iev;*.lyr;*.all;*.wdp;*.avi;*.mpg;"
    "*.wmv)|*.tif;*.gif;*.jpg;*.pcx;*.bmp;*.ico;*.cur;*.png;*.dcm;*.wmf;*.emf;*.tga;"
    "*.pxm;*.wbmp;*.jp2;*.j2k;*.dcx;*.crw;*.psd;*.iev;*.lyr;*.all;*.wdp;*.avi;*.mpg;"
    "*.wmv|"
    "所有文件 (*.*)|*.*|"
    "TIFF Bitmap (*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif)|*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif|"
    "CompuServe Bitmap (*.gif)|*.gif|"
    "JPEG Bitmap (*.jpg;*.jpeg;*.jpe;*.jif)|*.jpg;*.jpeg;*.jpe;*.jif|"
    "PaintBrush (*.pcx)|*.pcx|"
    "Windows Bitmap (*.bmp;*.dib;*.rle)|*.bmp;*.dib;*.rle|"
    "Windows Icon (*.ico)|*.ico|"
    "Windows Cursor (*.cur)|*.cur|"
    "Portable Network Graphics (*.png)|*.png|"
    "DICOM Bitmap (*.dcm;*.dic;*.dicom;*.v2)|*.dcm;*.dic;*.dicom;*.v2|"
    "Windows Metafile (*.wmf)|*.wmf|"
    "Enhanced Windows Metafile (*.emf)|*.emf|"
    "Targa Bitmap (*.tga;*.targa;*.vda;*.icb;*.vst;*.pix)|*.tga;*.targa;*.vda;*.icb;"
    "*.vst;*.pix|"
    "Portable Pixmap, GrayMap, BitMap (*.pxm;*.ppm;*.pgm;*.pbm)|*.pxm;*.ppm;*.pgm;*.pbm|"
    "Wireless Bitmap (*.wbmp)|*.wbmp|"
    "JPEG2000 (*.jp2)|*.jp2|"
    "JPEG2000 Code Stream (*.j2k;*.jpc;*.j2c)|*.j2k;*.jpc;*.j2c|"
    "Multipage PCX (*.dcx)|*.dcx|"
    "Camera RAW (*.crw;*.cr2;*.nef;*.raw;*.pef;*.raf;*.x3f;*.bay;*.orf;*.srf;*.mrw;*.dcr;"
    "*.sr2)|*.crw;*.cr2;*.nef;*.raw;*.pef;*.raf;*.x3f;*.bay;*.orf;*.srf;*.mrw;*.dcr;"
    "*.sr2|"
    "Photoshop PSD (*.psd)|*.psd|"
    "Vectorial objects (*.iev)|*.iev|"
    "Layers (*.lyr)|*.lyr|"
    "Layers and objects (*.all)|*.all|"
    "Microsoft HD Photo (*.wdp;*.hdp)|*.wdp;*.hdp|"
    "Windows视频 (*.avi)|*.avi|"
    "Mpeg (*.mpeg;*.mpg)|*.mpeg;*.mpg|"
    "Windows Media Video (*.wmv)|*.wmv|"
    "HEIF Image (*.heic;*.heif;*.hif)|*.heic;*.heif;*.hif|"
    "AVIF Image (*.avif)|*.avif|"
    "WebP Image (*.webp)|*.webp|"
    "JPEG XL Image (*.jxl)|*.jxl";

const char kSaveImageFilter[] =
    "JPEG Bitmap (JPG)|*.jpg|"
    "CompuServe Bitmap (GIF)|*.gif|"
    "TIFF Bitmap (TIF)|*.tif|"
    "PaintBrush (PCX)|*.pcx|"
    "Portable Network Graphics (PNG)|*.png|"
    "Windows Bitmap (BMP)|*.bmp|"
    "OS/2 Bitmap (BMP)|*.bmp|"
    "Targa Bitmap (TGA)|*.tga|"
    "Portable PixMap (PXM)|*.pxm|"
    "Portable PixMap (PPM)|*.ppm|"
    "Portable GreyMap (PGM)|*.pgm|"
    "Portable Bitmap (PBM)|*.pbm|"
    "JPEG2000 (JP2)|*.jp2|"
    "JPEG2000 Code Stream (J2K)|*.j2k|"
    "Multipage PCX (DCX)|*.dcx";
// clang-format on

QStringList QtNameFilters(const QString& pairs) {
    // Splitting on "|" gives description, patterns, description, and so on; a trailing "|" would
    // add one empty part, which the i + 1 < size test drops like any unpaired description.
    const QStringList parts = pairs.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        const QString& pattern = parts[i + 1];
        QStringList patterns;
        // Empty pieces from ";;" or a trailing ";" are skipped, and each pattern is trimmed before
        // it is compared and kept.
        for (const QString& p : pattern.split(u';', Qt::SkipEmptyParts))
            patterns << (p.trimmed() == QLatin1String("*.*") ? QStringLiteral("*") : p.trimmed());
        // Example: "Windows Bitmap (*.bmp;*.dib;*.rle)" with patterns "*.bmp;*.dib;*.rle" ends in
        // shown, so it is chopped to "Windows Bitmap" and rebuilt as "Windows Bitmap (*.bmp *.dib
        // *.rle)". "JPEG Bitmap (JPG)" does not end in " (*.jpg)", so it becomes "JPEG Bitmap
        // (JPG) (*.jpg)".
        const QString shown = QStringLiteral(" (") + pattern.trimmed() + u')';
        if (description.endsWith(shown)) description.chop(shown.size());
        filters << description + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return filters;
}

ImageFileDialog OpenImageDialog() {
    // Both dialogs start with no file name and no starting folder; the caller fills those in.
    return {QtNameFilters(QString::fromUtf8(kOpenImageFilter)), {}, {}};
}

ImageFileDialog SaveImageDialog() {
    return {QtNameFilters(QString::fromUtf8(kSaveImageFilter)), {}, {}};
}

}  // namespace sliceva
