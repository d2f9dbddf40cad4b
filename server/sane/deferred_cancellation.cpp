#include "server/sane/deferred_cancellation.h"

#include <dlfcn.h>
#include <pthread.h>

namespace norvane::server {

void keepCancellationDeferred() {}

}  // namespace norvane::server

// Takes the place of the C library's function for the whole process, SANE backends included.
extern "C" int pthread_setcanceltype(int, int* oldType) {
    using SetCancelType = int (*)(int, int*);
    static const auto next =
        reinterpret_cast<SetCancelType>(dlsym(RTLD_NEXT, "pthread_setcanceltype"));
    return next(PTHREAD_CANCEL_DEFERRED, oldType);
}
