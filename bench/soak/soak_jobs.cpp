/*
 * Plays the client side of scan jobs over loopback, either to the end with checks on the answers
 * or only up to a chosen point. Both kinds of job first open a connection the server keeps, then
 * talk through a WireChannel on top of it. A whole job turns what goes wrong into text for the
 * caller, while a cut-off job swallows wire errors and finishes by closing or resetting the
 * connection. Modes, formats, page counts and cut positions come from the client's one seeded
 * generator, so the order of calls affects what later jobs do.
 */
#include "bench/soak/soak_jobs.h"

#include <array>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "bench/soak/loopback_connection.h"
#include "common/wire.h"
#include "common/wire_error.h"
#include "tests/common/memory_stream.h"
#include "tests/server/scanjob/scan_job_client.h"

namespace norvane::bench {

namespace {

using protocol::kDocumentEnd;
using protocol::kFeederDocument;
using protocol::kFeederImages;
using protocol::kFlatbedPages;
using protocol::kSingleImage;
using protocol::ScanJobHeader;

constexpr auto kPatience = std::chrono::seconds(60);
// A connection the server turns away is closed at once; one it serves stays quiet this long.
constexpr auto kQuietWhenServed = std::chrono::milliseconds(30);
// With the 20 ms pause after each refusal, 500 refusals take at least 10 s, and up to about 25 s
// if each one uses the full 30 ms of quiet time.
constexpr int kMostAttempts = 500;
constexpr std::int32_t kFeederPages = 10;  // the test backend's feeder is empty after these
constexpr std::string_view kGreeting = "Norvane\r\n";
constexpr int kSmallReceiveWindow = 4096;

struct Format {
    const char* fileType;
    std::string_view magic;
};
// The magic is compared with the first bytes of the received file. The order matters: the feeder
// images case of runNormalJob takes PNG by its index, 4.
constexpr std::array<Format, 6> kImageFormats{{
    {"BMP", "BM"},
    {"GIF", "GIF8"},
    {"JPG", "\xFF\xD8\xFF"},
    {"PDF", "%PDF-"},
    {"PNG", "\x89PNG"},
    {"TIF", "II*"},
}};
constexpr std::array<Format, 2> kDocumentFormats{{{"PDF", "%PDF-"}, {"TIF", "II*"}}};

ScanJobHeader smallJob(const char* fileType, std::int32_t mode) {
    ScanJobHeader header = testing::scanJobHeader(fileType, mode, "test:0");
    header.resolution = 50;
    header.pixelType = server::kPixelGray;
    return header;
}

// Writes the header into memory instead of the connection, so that kInHeader can cut it at any
// byte, even inside a field.
std::string headerBytes(const ScanJobHeader& header) {
    testing::MemoryStream bytes;
    WireChannel wire(bytes);
    protocol::writeScanJobHeader(wire, header);
    return bytes.output;
}

void startJob(WireChannel& wire, const ScanJobHeader& header) {
    wire.writeRawText(kGreeting);
    protocol::writeScanJobHeader(wire, header);
}

void expect(bool holds, const std::string& what) {
    if (!holds) {
        throw std::runtime_error(what);
    }
}

// Takes the whole transfer off the wire, so the next read starts at whatever follows the file.
// Only the file's presence and its first bytes are checked, not the picture.
void expectFile(WireChannel& wire, const Format& format) {
    const auto file = testing::readFileTransfer(wire);
    expect(file.has_value(), std::string("no ") + format.fileType + " file");
    expect(file->starts_with(format.magic), std::string("not a ") + format.fileType + " file");
}

// Reads the length of a file transfer and then a random part of the file.
void readPartOfFile(WireChannel& wire, std::int32_t partPercent) {
    const std::int32_t length = wire.readInteger();
    if (length > 0) {
        // The product is formed in 64 bits: 30,000,000 bytes at 99 percent gives 2,970,000,000
        // before the division, too much for 32 bits. Callers pass 0 to 99, so at least one byte
        // stays unread; 37 percent of 1000 bytes reads 370.
        wire.readRawText(static_cast<std::int32_t>(std::int64_t{length} * partPercent / 100));
    }
}

}  // namespace

std::string_view describe(CutPoint point) {
    // In the order of the CutPoint enumerators, because the value is the index. A new enumerator
    // needs its name at the same place and a higher kCutPointCount.
    constexpr std::array<std::string_view, kCutPointCount> kNames{
        "in the greeting",     "before the header",     "in the header",
        "while scanning",      "in a transfer",         "at a flatbed wait",
        "at a flatbed scan",   "in a flatbed document", "between feeder images",
        "in a feeder document"};
    return kNames[static_cast<std::size_t>(point)];
}

std::int32_t SoakClient::upTo(std::int32_t most) {
    return std::uniform_int_distribution<std::int32_t>(0, most)(random_);
}

std::size_t SoakClient::anyIndex(std::size_t count) {
    // Count must be at least 1, since 0 would wrap around to the largest size_t.
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
}

bool SoakClient::pick(double probability) {
    return std::bernoulli_distribution(probability)(random_);
}

CutPoint SoakClient::randomCutPoint() {
    // Relies on the enumerators running from 0 without gaps, here 0 to 9.
    return static_cast<CutPoint>(upTo(kCutPointCount - 1));
}

namespace {

// Opens connections until the server serves one.
std::unique_ptr<LoopbackConnection> servedConnection(std::uint16_t port, int receiveBuffer,
                                                     long& refusals) {
    for (int attempt = 0; attempt < kMostAttempts; ++attempt) {
        auto connection = std::make_unique<LoopbackConnection>(port, receiveBuffer, kPatience);
        if (!connection->closedWithin(kQuietWhenServed)) {
            return connection;
        }
        ++refusals;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("the server stayed busy for " + std::to_string(kMostAttempts) +
                             " connections");
}

}  // namespace

std::string SoakClient::runNormalJob() {
    // Counts on the modes running from 0 up to kFeederDocument, which the switch handles as its
    // default.
    const auto mode = upTo(kFeederDocument);
    const Format image = kImageFormats[anyIndex(kImageFormats.size())];
    const Format document = kDocumentFormats[anyIndex(kDocumentFormats.size())];
    const std::int32_t flatbedPages = 1 + upTo(2);
    try {
        auto connection = servedConnection(port_, 0, busyRefusals_);
        WireChannel wire(*connection);
        switch (mode) {
            case kSingleImage:
                startJob(wire, smallJob(image.fileType, kSingleImage));
                expectFile(wire, image);
                break;
            case kFlatbedPages:
                startJob(wire, smallJob(document.fileType, kFlatbedPages));
                for (std::int32_t page = 0; page < flatbedPages; ++page) {
                    wire.writeRawText("y");
                    // The server answers each "y" with this line once it has the page; the
                    // document comes only after the "n".
                    expect(wire.readLine() == "havepage", "no havepage");
                }
                wire.writeRawText("n");
                expectFile(wire, document);
                break;
            case kFeederImages:
                startJob(wire, smallJob("PNG", kFeederImages));
                for (std::int32_t page = 1; page <= kFeederPages; ++page) {
                    expect(wire.readInteger() == 1, "feeder page missing");
                    expect(wire.readInteger() == page, "feeder page out of order");
                    expectFile(wire, kImageFormats[4]);
                }
                expect(wire.readInteger() == 0, "no end of the feeder images");
                break;
            default:
                startJob(wire, smallJob(document.fileType, kFeederDocument));
                for (std::int32_t page = 1; page <= kFeederPages; ++page) {
                    expect(wire.readInteger() == page, "feeder page number wrong");
                }
                expect(wire.readInteger() == kDocumentEnd, "no end of the page numbers");
                expectFile(wire, document);
                break;
        }
        try {
            // A finished job must end with the server closing the connection. One more byte is a
            // failure, and any exception other than PeerClosedError, such as a wait that runs out,
            // reaches the outer catch and fails the job too.
            wire.readRawText(1);
            return "mode " + std::to_string(mode) + ": bytes after the job";
        } catch (const PeerClosedError&) {
        }
        return {};
    } catch (const std::exception& failure) {
        return "mode " + std::to_string(mode) + ": " + failure.what();
    }
}

void SoakClient::runCutOffJob(CutPoint point) {
    const bool reset = pick(0.5);
    const Format document = kDocumentFormats[anyIndex(kDocumentFormats.size())];
    // Opened outside the try, so a server that stays busy throws to the caller instead of passing
    // for a cut-off job.
    auto connection = servedConnection(
        port_, point == CutPoint::kInTransfer ? kSmallReceiveWindow : 0, busyRefusals_);
    WireChannel wire(*connection);
    try {
        switch (point) {
            case CutPoint::kInGreeting:
                // Sends 0 to 8 of the greeting's 9 bytes, never the complete line.
                wire.writeRawText(kGreeting.substr(0, anyIndex(kGreeting.size())));
                break;
            case CutPoint::kBeforeHeader:
                wire.writeRawText(kGreeting);
                break;
            case CutPoint::kInHeader: {
                const std::string header = headerBytes(smallJob("PDF", kSingleImage));
                wire.writeRawText(kGreeting);
                // Sends at least one byte and at most all but the last, so the header is never
                // complete.
                wire.writeRawText(header.substr(0, 1 + anyIndex(header.size() - 1)));
                break;
            }
            case CutPoint::kWhileScanning: {
                const Format image = kImageFormats[anyIndex(kImageFormats.size())];
                startJob(wire, smallJob(image.fileType, upTo(kFeederDocument)));
                std::this_thread::sleep_for(std::chrono::milliseconds(upTo(50)));
                break;
            }
            case CutPoint::kInTransfer: {
                // 300 dpi has 36 times the pixels of the usual 50 dpi, and colour adds to that, so
                // the file is far larger than the small receive window.
                ScanJobHeader header = smallJob("BMP", kSingleImage);
                header.resolution = 300;
                header.pixelType = server::kPixelRgb;
                startJob(wire, header);
                readPartOfFile(wire, upTo(99));
                break;
            }
            case CutPoint::kFlatbedWait:
            case CutPoint::kFlatbedScanning: {
                startJob(wire, smallJob(document.fileType, kFlatbedPages));
                // Finishes 0 to 2 pages first. The wait case then stops with the server expecting
                // an answer; the scanning case sends one more "y" and leaves without reading the
                // reply.
                for (std::int32_t page = upTo(2); page > 0; --page) {
                    wire.writeRawText("y");
                    wire.readLine();
                }
                if (point == CutPoint::kFlatbedScanning) {
                    wire.writeRawText("y");
                }
                break;
            }
            case CutPoint::kFlatbedDocument:
                startJob(wire, smallJob(document.fileType, kFlatbedPages));
                // One or two pages, so that the document has something in it when the "n" asks for
                // it.
                for (std::int32_t page = 1 + upTo(1); page > 0; --page) {
                    wire.writeRawText("y");
                    wire.readLine();
                }
                wire.writeRawText("n");
                readPartOfFile(wire, upTo(99));
                break;
            case CutPoint::kFeederImages:
                startJob(wire, smallJob("PNG", kFeederImages));
                // Takes 1 to 9 of the 10 pages, so at least one is still to come when the client
                // leaves.
                for (std::int32_t page = 1 + upTo(kFeederPages - 2); page > 0; --page) {
                    wire.readInteger();
                    wire.readInteger();
                    testing::readFileTransfer(wire);
                }
                break;
            case CutPoint::kFeederDocument: {
                startJob(wire, smallJob(document.fileType, kFeederDocument));
                // Reads 1 to 11 integers: up to 10 are page numbers, and the 11th is the end mark,
                // after which the document's transfer begins. Only then is part of the file read.
                const std::int32_t numbers = 1 + upTo(kFeederPages);
                for (std::int32_t page = 0; page < numbers; ++page) {
                    wire.readInteger();
                }
                if (numbers > kFeederPages) {
                    readPartOfFile(wire, upTo(99));
                }
                break;
            }
        }
    } catch (const WireError&) {
        // The server may end first (a refused job); the cut-off still happened.
    }
    // Reached after a wire error as well, so the connection ends in the way picked at the start.
    if (reset) {
        connection->abort();
    } else {
        connection->close();
    }
}

}  // namespace norvane::bench
