#pragma once

// libjpeg's header needs the standard types declared before it.
#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>

namespace norvane::server {

// libjpeg's default error handler ends the process; this one jumps back to the setjmp of the call
// that failed. Install with `info.err = jpeg_std_error(&errors.manager)` and
// `errors.manager.error_exit = jumpBack`.
struct JumpingErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
};

inline void jumpBack(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JumpingErrors*>(info->err)->jump, 1);
}

}  // namespace norvane::server
