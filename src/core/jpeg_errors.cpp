/*
 * Routes libjpeg's fatal errors to the caller's setjmp, with the message text saved first, and
 * silences its printed output.
 */
#include "core/jpeg_errors.h"

namespace vantoline_core {

namespace {

void print_nothing(j_common_ptr /*cinfo*/) {}

}  // namespace

void jump_on_jpeg_error(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrorJump*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

jpeg_error_mgr* jump_on_jpeg_errors(JpegErrorJump& errors) {
    // Fills in all the default handlers, so the replacements below must follow it.
    jpeg_error_mgr* manager = jpeg_std_error(&errors.pub);
    manager->error_exit = jump_on_jpeg_error;
    manager->output_message = print_nothing;
    return manager;
}

}  // namespace vantoline_core
