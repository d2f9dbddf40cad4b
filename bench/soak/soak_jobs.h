#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace norvane::bench {

// Where a client goes away in the middle of a scan job.
enum class CutPoint {
    kInGreeting,       // part of the greeting line, or nothing at all
    kBeforeHeader,     // the greeting line and nothing more
    kInHeader,         // part of the job header
    kWhileScanning,    // the whole header, then at once or a moment later
    kInTransfer,       // part of a single image, with a small receive window
    kFlatbedWait,      // while the server waits for the next "y" or "n"
    kFlatbedScanning,  // right after a "y"
    kFlatbedDocument,  // after the "n", in the document's transfer
    kFeederImages,     // between the pages of a feeder job
    kFeederDocument,   // among the page numbers or the document of a feeder document
};
inline constexpr int kCutPointCount = 10;

std::string_view describe(CutPoint point);

// Runs scan jobs against the server on a loopback port. Each job first waits until the server
// serves it: a connection the server turns away at once as busy is opened again.
class SoakClient {
  public:
    SoakClient(std::uint16_t port, std::uint32_t seed) : port_(port), random_(seed) {}

    // A whole job in a mode and format picked at random; what went wrong, or nothing.
    std::string runNormalJob();
    // A job cut off at `point`, the rest of the way picked at random.
    void runCutOffJob(CutPoint point);
    CutPoint randomCutPoint();

    // Connections the server turned away as busy before it served one.
    long busyRefusals() const { return busyRefusals_; }

  private:
    // A number from 0 to `most`; an index below `count`.
    std::int32_t upTo(std::int32_t most);
    std::size_t anyIndex(std::size_t count);
    bool pick(double probability);

    std::uint16_t port_;
    std::mt19937 random_;
    long busyRefusals_ = 0;
};

}  // namespace norvane::bench
