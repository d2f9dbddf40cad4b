/*
 * Runs the server as a process of its own and plays the scanning client over TCP, with SANE's test
 * backend as the scanner. Job::start connects and sends the greeting and the job header; the test
 * then reads the page markers and files in exactly the order its job mode sends them, as one value
 * skipped would put all later reads out of step. whenServerIsFree repeats a start while an earlier
 * job may still hold the server. Each test starts its own server, and the fixture gives it a
 * folder for received files, whose pages are counted by qpdf and tiffinfo.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/tcp_stream.h"
#include "common/wire.h"
#include "common/wire_error.h"
#include "tests/eventually.h"
#include "tests/server/e2e/server_process.h"
#include "tests/server/scanjob/scan_job_client.h"

namespace norvane::testing {
namespace {

namespace fs = std::filesystem;
using protocol::kFeederDocument;
using protocol::kFeederImages;
using protocol::kFlatbedPages;
using protocol::kSingleImage;
using protocol::ScanJobHeader;

const std::string kScanner = "test:0";
// Comes where the length of a file would otherwise stand, so the tests read it as a plain integer.
constexpr std::int32_t kNoFile = -1;
constexpr std::int32_t kFeederPages = 10;  // the test backend's feeder is empty after these

// Low resolution and gray keep the page data small; a test that needs something else changes the
// header it gets back.
ScanJobHeader smallJob(const std::string& fileType, std::int32_t jobMode) {
    ScanJobHeader header = scanJobHeader(fileType, jobMode, kScanner);
    header.resolution = 50;
    header.pixelType = server::kPixelGray;
    return header;
}

// One scan connection seen from the client.
struct Job {
    // The wire is built on *stream, so it is declared second and destroyed first. Both objects
    // live on the heap, so moving a Job does not change the stream's address.
    std::unique_ptr<TcpStream> stream;
    std::unique_ptr<WireChannel> wire;

    // Only writes. A server that turns the client away is therefore noticed at a later step,
    // usually the first read.
    static Job start(const ServerProcess& server, const ScanJobHeader& header) {
        Job job;
        job.stream = server.connect();
        job.wire = std::make_unique<WireChannel>(*job.stream);
        job.wire->writeLine("Norvane");
        protocol::writeScanJobHeader(*job.wire, header);
        return job;
    }

    // True when the server closed the connection and sent nothing more.
    bool endsHere() {
        // Asking for one byte tells the two cases apart: a byte that arrives is unexpected data, a
        // closed connection throws. Other errors are not caught and fail the test.
        try {
            wire->readRawText(1);
            return false;
        } catch (const PeerClosedError&) {
            return true;
        }
    }
};

// The server serves one connection at a time and closes others at once; after a client went
// away in the middle of a job, the server may still be finishing it. Starts the job again until
// the server takes it, which shows in its first reply: `firstSteps` reads that far.
// The last refusal is rethrown when the server never takes it.
template <typename FirstSteps>
auto whenServerIsFree(const ServerProcess& server, const ScanJobHeader& header,
                      FirstSteps firstSteps) {
    // Holds the job together with its first reply, so the accepted connection stays open for the
    // caller, who goes on from where `firstSteps` stopped. `firstSteps` has to return a value, as
    // a pair cannot hold void.
    std::optional<std::pair<Job, decltype(firstSteps(std::declval<Job&>()))>> taken;
    std::exception_ptr refusal;
    eventually([&] {
        // The job is local to the attempt: when a step throws, its connection is dropped before
        // the next attempt begins.
        try {
            Job job = Job::start(server, header);
            auto reply = firstSteps(job);
            taken.emplace(std::move(job), std::move(reply));
            return true;
        } catch (const WireError&) {
            refusal = std::current_exception();
            return false;
        }
    });
    // An attempt that did not fill `taken` has stored its refusal, so there is an exception to
    // rethrow here.
    if (!taken) {
        std::rethrow_exception(refusal);
    }
    return std::move(*taken);
}

// Error output is merged into the result, so a tool's complaint ends up in the text that the
// caller evaluates. The pipe is read to its end before it is closed, so the tool can write all it
// has.
std::string runTool(const std::string& command, const fs::path& file) {
    const std::string line = command + " '" + file.string() + "' 2>&1";
    std::string output;
    std::FILE* pipe = ::popen(line.c_str(), "r");
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, got);
    }
    ::pclose(pipe);
    return output;
}

class ScanJobEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so it needs a writable string, and `pattern` holds
        // the real name only after the call.
        std::string pattern = (fs::temp_directory_path() / "norvane-jobe2e-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        received_ = pattern;
    }
    void TearDown() override { fs::remove_all(received_); }

    // Stores a received file so that the command-line tools can look at it.
    fs::path store(const std::string& bytes, const std::string& name) {
        const fs::path path = received_ / name;
        // The stream is a temporary and closes at the end of this statement, so the bytes are in
        // the file before a tool opens it.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // `fileType` is the lower-case extension, and whatever is not "pdf" is counted as TIFF. A
    // second call with the same type overwrites the first file.
    int pageCount(const std::string& bytes, const std::string& fileType) {
        const fs::path file = store(bytes, "document." + fileType);
        if (fileType == "pdf") {
            // stoi throws when the output does not begin with a number, so a file that qpdf cannot
            // read fails the test instead of counting as 0 pages.
            return std::stoi(runTool("qpdf --show-npages", file));
        }
        const std::string info = runTool("tiffinfo", file);
        int directories = 0;
        // Counts the heading that tiffinfo prints for each directory; a multi-page TIFF has one
        // directory per page.
        for (auto at = info.find("TIFF Directory"); at != std::string::npos;
             at = info.find("TIFF Directory", at + 1)) {
            ++directories;
        }
        return directories;
    }

    // Looks only at names that begin with "temp." and does not go into subfolders, so other files
    // in the folder do not count as leftovers.
    std::vector<std::string> jobFilesIn(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename().string().starts_with("temp.")) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }

    fs::path received_;
};

// In this mode the reply is a single file without any page marker, followed by the close. The
// types come in both cases of letters, since a client may send either.
TEST_F(ScanJobEndToEnd, SingleImageInEveryFormat) {
    ServerProcess server;
    // The first bytes that identify each format; "II*" begins a little-endian TIFF.
    const std::pair<std::string, std::string> cases[] = {
        {"BMP", "BM"},           {"GIF", "GIF8"},  {"JPG", "\xFF\xD8\xFF"},
        {"jpg", "\xFF\xD8\xFF"}, {"PDF", "%PDF-"}, {"PNG", "\x89PNG\r\n\x1A\n"},
        {"TIF", "II*"},          {"tif", "II*"},
    };
    for (const auto& [fileType, magic] : cases) {
        Job job = Job::start(server, smallJob(fileType, kSingleImage));
        const auto file = readFileTransfer(*job.wire);
        ASSERT_TRUE(file.has_value()) << fileType;
        EXPECT_TRUE(file->starts_with(magic)) << fileType;
        EXPECT_TRUE(job.endsHere());
    }
    EXPECT_TRUE(jobFilesIn(server.jobFolder()).empty()) << "each job file is deleted once sent";
}

// The client sets the pace: each "y" scans a page that is answered with "havepage", and "n" ends
// the job, after which the one document comes.
TEST_F(ScanJobEndToEnd, FlatbedPagesMakeOneDocument) {
    ServerProcess server;
    for (const std::string fileType : {"PDF", "TIF"}) {
        Job job = Job::start(server, smallJob(fileType, kFlatbedPages));
        for (int page = 0; page < 3; ++page) {
            job.wire->writeRawText("y");
            EXPECT_EQ(job.wire->readLine(), "havepage");
        }
        job.wire->writeRawText("n");
        const auto document = readFileTransfer(*job.wire);
        ASSERT_TRUE(document.has_value());
        EXPECT_EQ(pageCount(*document, fileType == "PDF" ? "pdf" : "tif"), 3) << fileType;
        EXPECT_TRUE(job.endsHere());
    }
}

// Before each file come a 1 and the page's number, counted from 1; a 0 in place of the 1 says that
// the feeder is empty.
TEST_F(ScanJobEndToEnd, FeederImagesSendsEveryPageAsItsOwnFile) {
    ServerProcess server;
    Job job = Job::start(server, smallJob("PNG", kFeederImages));
    for (std::int32_t page = 1; page <= kFeederPages; ++page) {
        // Stops the test on a wrong marker, because the reads after it would take file data for
        // numbers.
        ASSERT_EQ(job.wire->readInteger(), 1) << page;
        EXPECT_EQ(job.wire->readInteger(), page);
        const auto file = readFileTransfer(*job.wire);
        ASSERT_TRUE(file.has_value());
        EXPECT_TRUE(file->starts_with("\x89PNG"));
    }
    EXPECT_EQ(job.wire->readInteger(), 0);
    EXPECT_TRUE(job.endsHere());
    EXPECT_TRUE(jobFilesIn(server.jobFolder()).empty());
}

// Right after the last page marker the server only tears the scanner down; a client that starts
// its next job at once is served, not turned away as if the server were busy.
TEST_F(ScanJobEndToEnd, NextJobRightAfterAFeederJobIsServed) {
    ServerProcess server;
    // The job goes out of scope right after its last 0, without waiting for the server's close,
    // and the next start is not retried. A server still counted as busy at that moment would fail
    // the next round's first read; the repeats give such a race more chances to show.
    for (int i = 0; i < 15; ++i) {
        Job job = Job::start(server, smallJob("JPG", kFeederImages));
        for (std::int32_t page = 1; page <= kFeederPages; ++page) {
            ASSERT_EQ(job.wire->readInteger(), 1) << "job " << i << " page " << page;
            job.wire->readInteger();
            ASSERT_TRUE(readFileTransfer(*job.wire).has_value());
        }
        ASSERT_EQ(job.wire->readInteger(), 0);
    }
}

// The markers here are the page numbers alone, with no file after each. 65535 follows the last one
// as the end marker, and then the whole document comes at once.
TEST_F(ScanJobEndToEnd, FeederDocumentNumbersEveryPage) {
    ServerProcess server;
    for (const std::string fileType : {"PDF", "TIF"}) {
        Job job = Job::start(server, smallJob(fileType, kFeederDocument));
        for (std::int32_t page = 1; page <= kFeederPages; ++page) {
            ASSERT_EQ(job.wire->readInteger(), page) << fileType;
        }
        EXPECT_EQ(job.wire->readInteger(), 65535);
        const auto document = readFileTransfer(*job.wire);
        ASSERT_TRUE(document.has_value());
        EXPECT_EQ(pageCount(*document, fileType == "PDF" ? "pdf" : "tif"), kFeederPages);
        EXPECT_TRUE(job.endsHere());
    }
}

TEST_F(ScanJobEndToEnd, SkipBlankOnAnAllWhiteFeederLeavesEveryPageOut) {
    // The test backend reads its defaults from the configuration folder the server gets.
    const fs::path sane = received_ / "white-sane";
    fs::create_directory(sane);
    // dll.conf lists the backends that SANE loads, here the test backend alone.
    std::ofstream(sane / "dll.conf") << "test\n";
    std::ofstream(sane / "test.conf") << "test-picture \"Solid white\"\n";
    const char* previous = std::getenv("SANE_CONFIG_DIR");
    // Copied before the variable is changed, since setenv may make the pointer from getenv
    // invalid.
    const std::string restore = previous != nullptr ? previous : "";
    ::setenv("SANE_CONFIG_DIR", sane.c_str(), 1);
    // Has to be started between the two setenv calls: it takes over the environment as it is now,
    // and the restored value keeps the white picture away from servers started later in this
    // process.
    ServerProcess server;
    ::setenv("SANE_CONFIG_DIR", restore.c_str(), 1);

    // The run with 0 is the control: the same white pages give a document of 10, so the missing
    // document in the second run comes from skipBlank. The page markers are the same in both, as a
    // page left out is still announced.
    for (const std::int32_t skipBlank : {0, 1}) {
        ScanJobHeader header = smallJob("PDF", kFeederDocument);
        header.skipBlank = skipBlank;
        Job job = Job::start(server, header);
        for (std::int32_t page = 1; page <= kFeederPages; ++page) {
            ASSERT_EQ(job.wire->readInteger(), page);
        }
        EXPECT_EQ(job.wire->readInteger(), 65535);
        const auto document = readFileTransfer(*job.wire);
        if (skipBlank == 0) {
            ASSERT_TRUE(document.has_value());
            EXPECT_EQ(pageCount(*document, "pdf"), kFeederPages);
        } else {
            // The image files leave no file for a document without pages, as neither PDF nor
            // TIFF has a valid empty form; the client then gets the length of no file.
            EXPECT_FALSE(document.has_value());
        }
        EXPECT_TRUE(job.endsHere());
    }
}

TEST_F(ScanJobEndToEnd, FlatbedJobAfterAFeederJobScansTheFlatbed) {
    ServerProcess server;
    Job feeder = Job::start(server, smallJob("PNG", kFeederImages));
    // Empties the feeder: each 1 is followed by a page number and a file, and the final 0 ends the
    // loop.
    while (feeder.wire->readInteger() == 1) {
        feeder.wire->readInteger();
        readFileTransfer(*feeder.wire);
    }
    ASSERT_TRUE(feeder.endsHere());

    // More pages than the test backend's feeder holds: only the flatbed gives them all.
    constexpr int kPages = kFeederPages + 2;
    // The first page belongs to the steps that are retried, since only a "havepage" proves that
    // the server took the job.
    auto [flatbed, firstNotice] =
        whenServerIsFree(server, smallJob("PDF", kFlatbedPages), [](Job& job) {
            job.wire->writeRawText("y");
            return job.wire->readLine();
        });
    EXPECT_EQ(firstNotice, "havepage");
    // Starts at 1 because the first page was scanned above: 1 + 11 gives the 12 pages expected.
    for (int page = 1; page < kPages; ++page) {
        flatbed.wire->writeRawText("y");
        ASSERT_EQ(flatbed.wire->readLine(), "havepage");
    }
    flatbed.wire->writeRawText("n");
    const auto document = readFileTransfer(*flatbed.wire);
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(pageCount(*document, "pdf"), kPages);
}

// After "havepage" the first job waits for the client's next "y" or "n", so the server is
// certainly occupied when the second client connects.
TEST_F(ScanJobEndToEnd, SecondClientIsClosedWhileAFlatbedJobWaits) {
    ServerProcess server;
    Job job = Job::start(server, smallJob("PDF", kFlatbedPages));
    job.wire->writeRawText("y");
    EXPECT_EQ(job.wire->readLine(), "havepage");

    auto second = server.connect();
    WireChannel secondWire(*second);
    // The second client is closed before it has sent anything and without getting a single byte.
    EXPECT_THROW(secondWire.readRawText(1), PeerClosedError);

    // The first job goes on as if nothing had happened, and its document has both pages.
    job.wire->writeRawText("y");
    EXPECT_EQ(job.wire->readLine(), "havepage");
    job.wire->writeRawText("n");
    const auto document = readFileTransfer(*job.wire);
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(pageCount(*document, "pdf"), 2);
}

TEST_F(ScanJobEndToEnd, UnknownScannerOrFileTypeGivesNoFile) {
    // The log is switched on because the test counts the entries in it.
    ServerProcess server(ServerProcess::Options{.logEnabled = true});
    const std::pair<std::string, std::string> cases[] = {
        {"no such scanner", "PDF"}, {"escl:http://127.0.0.1:1/", "PDF"},
        {kScanner, "../"},          {kScanner, "/tm"},
        {kScanner, "xyz"},
    };
    // The first two cases fail at the scanner, the other three at the file type. The client sees
    // the same for both: no file, then the close.
    for (const auto& [scanner, fileType] : cases) {
        ScanJobHeader header = smallJob(fileType, kSingleImage);
        header.scannerName = scanner;
        Job job = Job::start(server, header);
        EXPECT_EQ(job.wire->readInteger(), kNoFile) << scanner << " " << fileType;
        EXPECT_TRUE(job.endsHere());
    }
    EXPECT_TRUE(jobFilesIn(server.jobFolder()).empty());
    // A type such as "../", if used in a path, could put a file outside the job's own folder, so
    // the parent folder is searched as well.
    EXPECT_TRUE(jobFilesIn(server.tempFolder().parent_path()).empty());
    // Only the scanners that would not open left an error to report (the scanner layer adds what
    // it recorded); an unknown file type reaches no scanner at all.
    const auto entries = server.logEntries();
    // One entry for each of the two scanner names that cannot be opened; the three cases with a
    // bad type add none.
    EXPECT_EQ(std::count_if(
                  entries.begin(), entries.end(),
                  [](const std::string& entry) { return entry.starts_with("Unable to scan."); }),
              2);
    const std::string errors = server.standardError();
    EXPECT_NE(errors.find("Unable to scan. (Cannot open no such scanner"), std::string::npos);
    EXPECT_NE(errors.find("Unable to scan. (Cannot open escl:"), std::string::npos);
}

// The temporary folder has less space than a page needs: the job answers "no file" and leaves no
// partial file behind. Needs root, to put a small file system over the folder.
TEST_F(ScanJobEndToEnd, APageLargerThanTheSpaceLeftGivesNoFileAndLeavesNone) {
    ServerProcess server;
    const std::string folder = server.tempFolder().string();
    // The mount is tried only as root, and over the folder of a server that is already running.
    // Where either fails the test is skipped, not failed.
    if (::geteuid() != 0 || ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=2m") != 0) {
        GTEST_SKIP() << "needs root and tmpfs to make a small temporary folder";
    }
    // Declared after the server and so destroyed before it: the folder is uncovered first, also
    // when an ASSERT leaves the test early. MNT_DETACH lets the unmount succeed while files there
    // are still open.
    struct Unmount {
        std::string folder;
        ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
    } unmount{folder};
    struct Case {
        std::int32_t mode;
        const char* fileType;
    };
    for (const auto& [mode, fileType] : {Case{kSingleImage, "BMP"}, Case{kFeederDocument, "TIF"}}) {
        ScanJobHeader header = smallJob(fileType, mode);
        // Going from 50 to 300 gives 6 x 6 = 36 times the pixels, and in colour instead of gray.
        header.resolution = 300;
        header.pixelType = server::kPixelRgb;
        header.tiffCompression = 1;
        Job job = Job::start(server, header);
        // Only the feeder document sends markers before its result. They are read up to 65535
        // without checking how many come, as the space may run out at any page.
        if (mode == kFeederDocument) {
            std::int32_t marker = 0;
            do {
                marker = job.wire->readInteger();
            } while (marker != 65535);
        }
        EXPECT_EQ(job.wire->readInteger(), kNoFile) << fileType;
        EXPECT_TRUE(job.endsHere());
        EXPECT_TRUE(jobFilesIn(server.jobFolder()).empty()) << fileType;
    }
    // The server has to outlive both failed jobs and still stop in the normal way.
    EXPECT_EQ(server.stop(), 0);
}

// Each case leaves at another point of the protocol, and a complete PNG job must then be served by
// the same server.
TEST_F(ScanJobEndToEnd, ClientVanishingInEveryModeLeavesTheServerReady) {
    ServerProcess server;
    struct Case {
        std::int32_t mode;
        std::string fileType;
        // What the client still does before it goes away; nothing in mode 0, where it goes
        // while the server scans.
        void (*untilGone)(Job&);
    };
    // With nothing read in the first case, a refusal would not show there; it runs on a fresh
    // server that has no earlier job to finish. The lambdas capture nothing, so they convert to
    // the plain function pointer.
    const Case cases[] = {
        {kSingleImage, "JPG", [](Job&) {}},
        {kFlatbedPages, "PDF",
         [](Job& job) {
             // Leaves while the server waits for the next "y" or "n".
             job.wire->writeRawText("y");
             job.wire->readLine();
         }},
        {kFeederImages, "PNG",
         [](Job& job) {
             // Takes the marker, the number and the file of page 1, then leaves with nine pages
             // still in the feeder.
             job.wire->readInteger();
             job.wire->readInteger();
             readFileTransfer(*job.wire);
         }},
        {kFeederDocument, "TIF", [](Job& job) { job.wire->readInteger(); }},
    };
    for (const auto& [mode, fileType, untilGone] : cases) {
        whenServerIsFree(server, smallJob(fileType, mode), [&](Job& job) {
            untilGone(job);
            job.stream->close();
            // The value itself is not used; whenServerIsFree needs something to store as the
            // reply.
            return true;
        });
        // Retried, because the server may still be finishing the abandoned job. Reading the whole
        // file is the first step here, so an attempt counts only once the transfer has come
        // through.
        auto [next, file] = whenServerIsFree(server, smallJob("PNG", kSingleImage),
                                             [](Job& job) { return readFileTransfer(*job.wire); });
        ASSERT_TRUE(file.has_value()) << "after mode " << mode;
        EXPECT_TRUE(file->starts_with("\x89PNG"));
    }
}

}  // namespace
}  // namespace norvane::testing
