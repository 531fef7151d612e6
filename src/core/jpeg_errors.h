// How libjpeg's failures reach this program's C++ code. libjpeg reports a fatal error
// by calling error_exit, which must not return, and C++ exceptions cannot travel through
// libjpeg's C frames; so error_exit jumps back to a setjmp in the one frame that calls
// libjpeg, a frame that holds nothing needing destruction, and leaves libjpeg's message
// behind. Nothing is printed: the program has no console.
#pragma once

#include <csetjmp>
// jpeglib.h wants <cstdio>'s FILE and size_t declared before it.
#include <cstdio>

#include <jpeglib.h>

namespace vantoline_core {

// A libjpeg error manager with a place to jump to. Its first member is libjpeg's own,
// so the pointer libjpeg hands back can be cast to the whole.
struct JpegErrorJump {
    jpeg_error_mgr pub{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};  // libjpeg's words for the failure, once jumped
};

// Sets `errors` up with libjpeg's defaults, except that a fatal error formats its
// message into `errors.message` and longjmps to `errors.jump`, and that no message is
// ever printed. Returns the manager to put in a compress or decompress struct's `err`.
jpeg_error_mgr* jump_on_jpeg_errors(JpegErrorJump& errors);

// The error_exit installed by jump_on_jpeg_errors, for handlers that end a decoding
// the same way (`cinfo->err` must belong to a JpegErrorJump). Does not return.
[[noreturn]] void jump_on_jpeg_error(j_common_ptr cinfo);

}  // namespace vantoline_core
