// Acquisition plus image file of one page from SANE's test device, per format, beside
// `scanimage` writing the same page in the same run; then the peak memory of a 600 dpi colour
// page of the whole surface. Prints a table; run by hand:
//
//   build/bin/scanner_files_bench [runs]
//
// SANE_CONFIG_DIR must name a folder whose dll.conf lists `test`; without one, the program
// makes such a folder in the temporary folder.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "server/sane/sane_scanner.h"

namespace {

using norvane::server::kNoImage;
using norvane::server::kPixelRgb;
using norvane::server::SaneScanner;
using Clock = std::chrono::steady_clock;

// The 200 mm side of the page in inches, about 7.874. setScanArea gets it in this unit, while the
// scanimage command gives the same surface in millimetres.
constexpr double kSurfaceInches = 200 / 25.4;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Shared by the timed runs and the memory runs, so both scan the same page and differ only in
// resolution. A device that cannot be opened ends the calling process; under peakMemory that is
// only the forked child.
void openColourPage(SaneScanner& scanner, double dpi) {
    scanner.applyConnectionPresets();
    if (!scanner.openSource("test:0")) {
        std::fprintf(stderr, "test:0 cannot be opened; is SANE_CONFIG_DIR right?\n");
        std::exit(1);
    }
    // The same picture that scanimageRun asks for: encoding time and file size depend on the
    // content, so the two sides must match.
    scanner.setDeviceOption("test-picture", "Color pattern");
    scanner.setPixelType(kPixelRgb);
    scanner.setResolution(dpi);
    scanner.setScanArea(0, 0, kSurfaceInches, kSurfaceInches);
}

// One page from opening the device to the closed file, as scanimage does it.
// An empty path stops after the acquisition.
double ourRun(const std::filesystem::path& path, std::int32_t tiffCompression) {
    // The clock starts before the scanner exists and stops after teardown, because the scanimage
    // time also covers a whole process from start to exit.
    const auto start = Clock::now();
    SaneScanner scanner(
        [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
    openColourPage(scanner, 300);
    scanner.setSaveQuality(75);
    scanner.setPixelTypeCompression(kPixelRgb, tiffCompression);
    const auto image = scanner.acquireToMemory();
    if (image == kNoImage || (!path.empty() && !scanner.writeImageFile(image, path))) {
        std::fprintf(stderr, "no page for %s\n", path.c_str());
        std::exit(1);
    }
    scanner.releaseImage(image);
    scanner.teardown();
    return millisecondsSince(start);
}

double scanimageRun(const std::string& format, const std::filesystem::path& path) {
    // Resolution, area, colour mode and picture must stay in step with openColourPage and ourRun,
    // or the ratio compares different pages. The quotes keep the shell from splitting the
    // picture's name and the path at spaces.
    const std::string command =
        "scanimage -d test:0 --mode Color --resolution 300 --test-picture 'Color pattern' "
        "-l 0 -t 0 -x 200 -y 200 --format=" +
        format + " -o '" + path.string() + "'";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "scanimage failed: %s\n", command.c_str());
        std::exit(1);
    }
    return millisecondsSince(start);
}

// Takes the fastest run, as other load on the machine can only add time: 412, 398 and 405 ms give
// 398. It needs at least one run, which main ensures; with none it would return the starting
// value.
double best(int runs, const std::function<double()>& run) {
    double fastest = 1e300;
    for (int i = 0; i < runs; ++i) {
        fastest = std::min(fastest, run());
    }
    return fastest;
}

// Matches the label with its colon at the start of a line, then lets strtol skip the padding and
// stop at the unit: "VmHWM:   90000 kB" gives 90000. Returns -1 when the field is absent.
long kibibytesOf(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string label = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(label, 0) == 0) {
            return std::strtol(line.c_str() + label.size(), nullptr, 10);
        }
    }
    return -1;
}

// Peak resident memory added by one 600 dpi page (and its file, when `extension` is given),
// measured in a child process so that nothing of earlier runs counts.
void peakMemory(const std::filesystem::path& folder, const std::string& extension) {
    // The side is cut to whole pixels: 7.874 x 600 gives 4724, and 4724 x 4724 x 3 is 66,948,528
    // bytes, printed as 66.9 MB.
    const long rawRgbBytes = [] {
        const long side = static_cast<long>(kSurfaceInches * 600);
        return side * side * 3;
    }();
    // Text still buffered at the fork would be copied into the child and printed a second time by
    // the child's own flush.
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        SaneScanner scanner([](const std::string&) {});
        openColourPage(scanner, 600);
        // Read after the device is open, so that the program and the loaded backend are not
        // counted as the page's memory.
        const long before = kibibytesOf("VmRSS");
        const auto image = scanner.acquireToMemory();
        if (image == kNoImage) {
            ::_exit(1);
        }
        if (!extension.empty() && !scanner.writeImageFile(image, folder / ("peak." + extension))) {
            ::_exit(1);
        }
        // Peak less baseline, from KiB to bytes: 90000 - 20000 KiB is 71,680,000 bytes, shown as
        // 71.7 MB and 1.07x raw RGB.
        const long added = (kibibytesOf("VmHWM") - before) * 1024;
        std::printf("%-22s %8.1f MB   %5.2fx raw RGB (%.1f MB)\n",
                    extension.empty() ? "acquire only" : ("acquire + " + extension).c_str(),
                    added / 1e6, static_cast<double>(added) / rawRgbBytes, rawRgbBytes / 1e6);
        // _exit does not flush stdio, so without this the row could be lost.
        std::fflush(stdout);
        ::_exit(0);
    }
    // Waiting here keeps the children from running side by side and their rows in order.
    int status = 0;
    ::waitpid(child, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number becomes 0 and is raised to 1, so best() always has a run to
    // measure.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const auto folder =
        std::filesystem::temp_directory_path() / ("norvane-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Set before the first scan; both the scanimage processes and the forked children inherit it,
    // so all of them use the same configuration.
    if (std::getenv("SANE_CONFIG_DIR") == nullptr) {
        std::ofstream(folder / "dll.conf") << "test\n";
        ::setenv("SANE_CONFIG_DIR", folder.c_str(), 1);
    }

    struct Format {
        // Serves as the file's extension too, which is the only way the format reaches
        // writeImageFile.
        const char* ours;
        std::int32_t tiffCompression;
        const char* scanimage;  // nullptr: scanimage has no such format
    };
    const Format formats[] = {{"bmp", 1, "pnm"},   {"gif", 1, nullptr}, {"jpg", 1, "jpeg"},
                              {"pdf", 1, nullptr}, {"png", 1, "png"},   {"tif", 1, "tiff"},
                              {"tif", 5, nullptr}, {"tif", 7, nullptr}};
    std::printf(
        "One 300 dpi colour page, 200 x 200 mm, \"Color pattern\", from opening the device to\n"
        "the closed file; best of %d runs. scanimage writes PNM where we write BMP.\n\n",
        runs);
    std::printf("%-10s %10s %10s %12s %7s %12s\n", "format", "ours ms", "bytes", "scanimage ms",
                "ratio", "bytes");
    std::printf("%-10s %10.0f\n", "(acquire)", best(runs, [&] { return ourRun({}, 1); }));
    for (const Format& format : formats) {
        // The tif rows share one path, so each row's file size has to be read before the next row
        // overwrites the file.
        const auto ourPath = folder / (std::string("ours.") + format.ours);
        const double ours = best(runs, [&] { return ourRun(ourPath, format.tiffCompression); });
        const std::string label =
            format.ours + (std::string(format.ours) == "tif"
                               ? " c=" + std::to_string(format.tiffCompression)
                               : std::string());
        std::printf("%-10s %10.0f %10ju", label.c_str(), ours,
                    static_cast<std::uintmax_t>(std::filesystem::file_size(ourPath)));
        if (format.scanimage != nullptr) {
            const auto theirPath = folder / (std::string("scanimage.") + format.scanimage);
            const double theirs =
                best(runs, [&] { return scanimageRun(format.scanimage, theirPath); });
            // A ratio below 1 means our run was faster: 300 ms against 400 ms prints 0.75x.
            std::printf(" %12.0f %6.2fx %12ju", theirs, ours / theirs,
                        static_cast<std::uintmax_t>(std::filesystem::file_size(theirPath)));
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("\nPeak memory for one 600 dpi colour page of the whole surface (200 x 200 mm)\n");
    // The empty extension measures acquisition alone, the figure to hold the rows with a file
    // against.
    for (const char* extension : {"", "tif", "jpg", "png", "pdf"}) {
        peakMemory(folder, extension);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
