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

// Runs libjpeg calls; false when libjpeg reported an error on the way. The calls must hold
// nothing that needs destroying, since an error jumps straight out of them.
template <typename Calls>
bool guardedJpegCalls(JumpingErrors& errors, Calls calls) {
    if (setjmp(errors.jump) != 0) {
        return false;
    }
    calls();
    return true;
}

}  // namespace norvane::server
