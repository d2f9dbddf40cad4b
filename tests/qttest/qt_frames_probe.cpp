// A program for qt_frames_test.cmake: an error thrown in a handler that Qt's event dispatch runs,
// caught in the handler ("inside") or only beyond Qt's frames, around the event loop ("beyond").
// With qt_frames_unwind_as_on_arm.cpp it exits 0 in the first case and is ended in the second,
// as on 32-bit ARM; a catch beyond Qt's frames exits 3.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <stdexcept>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const bool caughtInside = argc > 1 && std::strcmp(argv[1], "inside") == 0;
    QTimer::singleShot(0, [caughtInside] {
        try {
            throw std::runtime_error("a handler's error");
        } catch (const std::exception&) {
            if (!caughtInside) {
                throw;
            }
        }
        QCoreApplication::exit(0);
    });
    try {
        return QCoreApplication::exec();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "caught beyond Qt's frames: %s\n", error.what());
        return 3;
    }
}
