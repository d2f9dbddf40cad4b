#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/traced_state.h"
#include "server/scanning/page_job.h"

namespace norvane::server::web {

// A page a browser scanned, kept in its session's folder. Its file stays as it was scanned: a
// turn is kept beside it and applied where the page goes out (the PDF page's rotation, a turned
// copy of the image).
struct WebPage {
    std::filesystem::path file;
    std::string contentType;  // image/jpeg or image/png
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t dpi = 0;
    // The session's number of the page, never given to another page of the session, so that a
    // request names the page it means whatever was deleted or moved since the browser looked.
    std::uint64_t id = 0;
    // Quarter turns clockwise, 0 to 3.
    int quarterTurns = 0;
    // The SANE device that scanned it.
    std::string device;
    // Its recognised words, where the scan asked for them: the text layer of its PDF page.
    std::optional<scanning::PageText> text;
};

// Where a web scan is: it scans until the device has no further page for it (done; empty when
// there was none at all), until a page fails, or until the browser's pages have no room left.
//
//   scanning ── no further page, or the document is full ──> done
//   scanning ── the device gave no page ──> empty;  ── a page failed ──> failed
//   scanning ── no room for the next page, or the last went beyond the room ──> no room
enum class WebScanState { Scanning, Done, Empty, Failed, NoRoom };
std::string_view webScanStateName(WebScanState state);

// One scan the web page started: a page job (the same job, claim and scanner the eSCL clients
// use), run on a thread of its own until the device has no further page for it. Each page is
// linked into the session's folder under a name of the server's own once it is whole, and only
// then given up by the job, so the browser reads pages that no scan writes to any more. Its
// changes of state are traced under --trace, with their cause.
class WebScan {
  public:
    using State = WebScanState;
    // Whether the browser's pages have room for `bytes` more on disk, beside what they take now.
    using Room = std::function<bool(std::uint64_t bytes)>;
    struct Progress {
        State state = State::Scanning;
        // Bytes of the page under way, and the size it is expected to reach.
        std::uint64_t bytes = 0;
        std::uint64_t expectedBytes = 0;
        std::size_t pagesDone = 0;
        // The feeder's sheets left out as blank.
        std::vector<scanning::LeftOutSheet> leftOut;
    };

    // `job` has started and holds the claim. Pages become `<folder>/<prefix>-<n>.<ext>`; after
    // `maxPages` the job is ended. Before each page after the first, `room` is asked for twice
    // the bytes expected (the first was asked for when the scan was started), and after each
    // page for none: a page that took more than there was room for is dropped, and the scan
    // ends.
    WebScan(std::shared_ptr<scanning::PageJob> job, std::filesystem::path folder,
            std::string prefix, std::int32_t dpi, std::uint64_t expectedBytes, std::size_t maxPages,
            Room room);
    // Ends the job (a scan under way is waited for) and removes pages not taken.
    ~WebScan();
    WebScan(const WebScan&) = delete;
    WebScan& operator=(const WebScan&) = delete;

    Progress progress() const;
    // The pages scanned so far, handed over once: the session keeps them from then on.
    std::vector<WebPage> takePages();

  private:
    void run();
    // Ends the scan in `state`, with the lock held.
    void endLocked(State state, std::string_view why);

    const std::shared_ptr<scanning::PageJob> job_;
    const std::filesystem::path folder_;
    const std::string prefix_;
    const std::int32_t dpi_;
    const std::uint64_t expectedBytes_;
    const std::size_t maxPages_;
    const Room room_;

    mutable std::mutex mutex_;
    TracedState<State, webScanStateName> state_;
    std::filesystem::path pageUnderWay_;
    std::vector<WebPage> pages_;
    std::size_t pagesDone_ = 0;
    std::vector<scanning::LeftOutSheet> leftOut_;
    std::thread thread_;
};

}  // namespace norvane::server::web
