// Camera raw files through LibRaw, read only: demosaiced with the camera's white balance into
// 8-bit sRGB. The stored orientation is kept in the record, not applied, as for JPEG.
#include <libraw/libraw.h>

#include <memory>

#include "imaging/codecs/codec_list.h"
#include "imaging/pixel_rules.h"

namespace sliceva {

namespace {

// LibRaw's own ceiling for one allocation of raw data.
constexpr unsigned kMaxRawMemoryMb = 1024;
// Raw data is never compressed much below a byte per pixel; a file claiming more pixels than
// kFreePixels must hold at least one byte per kMaxPixelsPerByte of them. This keeps a tiny
// hostile header from making LibRaw allocate its sensor buffers.
constexpr uint64_t kFreePixels = uint64_t{1} << 25;
constexpr uint64_t kMaxPixelsPerByte = 16;

void IgnoreDataError(void*, const char*, const int) {}
void IgnoreMemoryError(void*, const char*, const char*) {}

struct ProcessedImageDeleter {
    void operator()(libraw_processed_image_t* p) const { LibRaw::dcraw_clear_mem(p); }
};

// LibRaw's flip code (bit 0 mirrors left to right, bit 1 top to bottom, bit 2 transposes) as an
// EXIF orientation.
int OrientationOf(int flip) {
    static constexpr int kOrientation[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    return flip >= 0 && flip < 8 ? kOrientation[flip] : 1;
}

bool ReadRaw(ByteSpan file, Bitmap& image, IOParams& params) {
    if (file.empty()) return false;
    // The processor carries several hundred kilobytes of tables: it lives on the heap.
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    raw->set_dataerror_handler(&IgnoreDataError, nullptr);
    raw->set_memerror_handler(&IgnoreMemoryError, nullptr);
    libraw_output_params_t& options = raw->imgdata.params;
    options.output_bps = 8;
    options.output_color = 1;  // sRGB
    options.use_camera_wb = 1;
    options.user_flip = 0;  // keep the sensor's orientation; the record tells the stored one
    options.max_raw_memory_mb = kMaxRawMemoryMb;

    // LibRaw only reads the buffer, but its signature takes a mutable pointer.
    if (raw->open_buffer(const_cast<uint8_t*>(file.data()), file.size()) != LIBRAW_SUCCESS)
        return false;
    const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
    const uint64_t rawPixels = uint64_t(sizes.raw_width) * sizes.raw_height;
    if (sizes.width == 0 || sizes.height == 0 || rawPixels == 0) return false;
    if (!Bitmap::SizeAllowed(sizes.width, sizes.height) ||
        !Bitmap::SizeAllowed(sizes.raw_width, sizes.raw_height))
        return false;
    if (rawPixels > kFreePixels && rawPixels / kMaxPixelsPerByte > file.size()) return false;
    const int flip = sizes.flip;

    if (raw->unpack() != LIBRAW_SUCCESS) return false;
    if (raw->dcraw_process() != LIBRAW_SUCCESS) return false;
    int error = LIBRAW_SUCCESS;
    std::unique_ptr<libraw_processed_image_t, ProcessedImageDeleter> processed(
        raw->dcraw_make_mem_image(&error));
    if (!processed || error != LIBRAW_SUCCESS) return false;
    const libraw_processed_image_t& p = *processed;
    if (p.type != LIBRAW_IMAGE_BITMAP || p.bits != 8 || (p.colors != 3 && p.colors != 1) ||
        p.width == 0 || p.height == 0 || !Bitmap::SizeAllowed(p.width, p.height) ||
        uint64_t(p.width) * p.height * p.colors > p.data_size)
        return false;

    Bitmap decoded(p.width, p.height, PixelFormat::Rgb24);
    const uint8_t* src = p.data;
    for (int y = 0; y < decoded.height(); ++y) {
        uint8_t* row = decoded.row(y);
        for (int x = 0; x < decoded.width(); ++x, row += 3, src += p.colors) {
            row[0] = src[0];
            row[1] = src[p.colors == 3 ? 1 : 0];
            row[2] = src[p.colors == 3 ? 2 : 0];
        }
    }
    IOParams loaded;
    loaded.bitsPerSample = 8;
    loaded.samplesPerPixel = 3;
    loaded.dpiX = loaded.dpiY = kDefaultDpi;  // raw files carry no print resolution
    loaded.orientation = OrientationOf(flip);
    image = std::move(decoded);
    params = std::move(loaded);
    return true;
}

}  // namespace

FormatRow WithRawCodec(FormatRow row) {
    row.read = &ReadRaw;
    return row;
}

}  // namespace sliceva
