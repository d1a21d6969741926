#include "imaging/codecs/jpeg_codec.h"

#include "imaging/codecs/codec_list.h"
#include "imaging/codecs/jpeg_internal.h"

namespace sliceva {

namespace jpeg {
namespace {

void JumpOnError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

// msg_level -1 is a warning about corrupt data. Running out of data means the file was cut
// short: the rest of the image would be made up, so the load fails instead.
void OnMessage(j_common_ptr cinfo, int msgLevel) {
    if (msgLevel < 0) {
        cinfo->err->num_warnings++;
        if (cinfo->err->msg_code == JWRN_JPEG_EOF) JumpOnError(cinfo);
    }
}

void PrintNothing(j_common_ptr) {}

}  // namespace

jpeg_error_mgr* InitErrorManager(ErrorManager& err) {
    jpeg_error_mgr* pub = jpeg_std_error(&err.pub);
    pub->error_exit = &JumpOnError;
    pub->emit_message = &OnMessage;
    pub->output_message = &PrintNothing;
    return pub;
}

}  // namespace jpeg

bool IsJpegSignature(ByteSpan head) {
    return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

FormatRow WithJpegCodec(FormatRow row) {
    row.read = &ReadJpegFile;
    row.write = &WriteJpegFile;
    row.open = &OpenJpegFile;
    row.startRows = &StartJpegRows;
    return row;
}

}  // namespace sliceva
