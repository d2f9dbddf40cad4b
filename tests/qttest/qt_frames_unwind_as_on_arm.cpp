// In every QtTest program an exception cannot pass through the frames of Qt's libraries, as on
// Debian's armhf, whose Qt libraries carry no unwind tables: an error that a window's handler
// lets out into Qt's event dispatch or signal delivery ends the program there, on every
// architecture, rather than reaching a catch beyond Qt's frames on amd64 alone. A test on amd64
// then fails where the client on a 32-bit Raspberry Pi would end.
//
// The unwinder (libgcc) asks the dynamic loader's _dl_find_object for the unwind table of each
// frame it walks. The test programs define it in the loader's place and give no table for code
// of a Qt library; the loader's own answers the rest.
#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

bool inQtLibrary(const link_map* library) {
    if (library == nullptr || library->l_name == nullptr) {
        return false;
    }
    const char* name = std::strrchr(library->l_name, '/');
    name = name != nullptr ? name + 1 : library->l_name;
    return std::strncmp(name, "libQt6", 6) == 0 || std::strstr(library->l_name, "/qt6/plugins/");
}

// What std::terminate then prints: the error that nothing caught.
[[noreturn]] void reportUncaughtError() {
    const char* what = "an error that is no std::exception";
    std::exception_ptr current = std::current_exception();
    try {
        if (current) {
            std::rethrow_exception(current);
        }
        what = "no error (std::terminate was called)";
    } catch (const std::exception& error) {
        what = error.what();
    } catch (...) {
    }
    std::fprintf(stderr,
                 "Ended by an error that nothing caught (none passes Qt's frames, as on 32-bit "
                 "ARM): %s\n",
                 what);
    std::abort();
}

[[maybe_unused]] const bool kReportsUncaughtErrors =
    (std::set_terminate(&reportUncaughtError), true);

}  // namespace

extern "C" int _dl_find_object(void* address, dl_find_object* result) noexcept {
    using Finder = int (*)(void*, dl_find_object*);
    static const auto loaders = reinterpret_cast<Finder>(dlsym(RTLD_NEXT, "_dl_find_object"));
    const int found = loaders(address, result);
    if (found == 0 && inQtLibrary(result->dlfo_link_map)) {
        return -1;
    }
    return found;
}
