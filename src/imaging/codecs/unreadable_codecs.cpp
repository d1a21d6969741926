// Kinds that the open dialog offers but that have no reader here: medical images, metafiles,
// layer and vector documents, HD Photo and video. Naming them keeps their extensions known, so
// that loading one fails as a failed read, while a JPEG, PNG, BMP or TIFF file carrying such an
// extension still loads by its content. Video files never load.
#include "imaging/codecs/codec_list.h"

namespace sliceva {

const Codec kDicomCodec{.fileType = "DICOM", .extensions = {".dcm", ".dic", ".dicom", ".v2"}};
const Codec kWmfCodec{.fileType = "WMF", .extensions = {".wmf"}};
const Codec kEmfCodec{.fileType = "EMF", .extensions = {".emf"}};
const Codec kIevCodec{.fileType = "IEV", .extensions = {".iev"}};
const Codec kLyrCodec{.fileType = "LYR", .extensions = {".lyr"}};
const Codec kAllCodec{.fileType = "ALL", .extensions = {".all"}};
const Codec kHdPhotoCodec{.fileType = "HDP", .extensions = {".wdp", ".hdp"}};
const Codec kAviCodec{.fileType = "AVI", .extensions = {".avi"}};
const Codec kMpegCodec{.fileType = "MPEG", .extensions = {".mpg", ".mpeg"}, .neverLoads = true};
const Codec kWmvCodec{.fileType = "WMV", .extensions = {".wmv"}, .neverLoads = true};

}  // namespace sliceva
