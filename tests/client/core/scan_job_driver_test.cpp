/*
 * Runs client::runScan against a scripted server over a real local connection and checks what
 * comes of it: the bytes the server received, the lines the observer recorded, the files in the
 * test's own folder and the outcome returned. A server script reads the job header first and then
 * plays the server's replies for one mode, or breaks off where a failure is wanted. Scripts that
 * end in untilClientCloses leave the closing to the client; scripts that simply return close the
 * connection themselves. The date and time handed to the job are fixed, so the default file names
 * can be foretold.
 */
#include "client/core/scan_job_driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "client/core/page_pacing.h"
#include "common/wire_error.h"
#include "tests/client/core/recording_observer.h"
#include "tests/client/fake_scan_server.h"
#include "tests/eventually.h"

namespace norvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using client::JobControl;
using client::JobOutcome;
using client::ScanJobSettings;

// One moment in two forms: as the job is given it, and as it appears in file names, with slashes
// and colons turned into dashes. Change both together.
constexpr const char* kDateTime = "13/12/2008 14:22:01";
constexpr const char* kStamp = "13-12-2008 14-22-01";

std::string contentsOf(const fs::path& path) {
    // Read without newline translation, so that stored bytes compare exactly. A file that cannot
    // be opened gives an empty string, and a missing file thus shows up as a difference in
    // content.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Waits until the client closes its side, so that everything it sent has been recorded.
void untilClientCloses(ServedConnection& connection) {
    // The loop has no exit of its own: only an exception from the read leaves it, so nothing
    // placed after a call to this function would run.
    for (;;) {
        connection.wire().readRawText(1);
    }
}

// Answers each job mode as the scan server does, with `pages` pages where the mode has pages.
FakeScanServer::Script answeringServer(int pages = 2) {
    // The count is captured by value because the script runs after this function has returned. The
    // two feeder branches use it; the flatbed branch makes as many pages as the client asks for.
    return [pages](ServedConnection& connection) {
        WireChannel& wire = connection.wire();
        switch (connection.readScanJob()) {
            case protocol::kSingleImage:
                connection.sendPage("single image");
                break;
            case protocol::kFlatbedPages: {
                int scanned = 0;
                // Each "y" asks for a page and is answered with a notice line; another character,
                // normally "n", ends the loop. After "yyn" the file reads "document of 2 pages",
                // so its content shows how many requests arrived.
                while (wire.readRawText(1) == "y") {
                    ++scanned;
                    wire.writeLine("havepage");
                }
                connection.sendPage("document of " + std::to_string(scanned) + " pages");
                break;
            }
            case protocol::kFeederImages:
                // A page goes out as the marker 1, its number and its file. The 0 after the loop
                // stands where the next marker would and ends the run; with 0 pages it is the
                // whole reply.
                for (int page = 1; page <= pages; ++page) {
                    wire.writeInteger(1);
                    wire.writeInteger(page);
                    connection.sendPage("page " + std::to_string(page));
                }
                wire.writeInteger(0);
                break;
            case protocol::kFeederDocument:
                // Here the numbers come without markers and without files between them. For 3
                // pages the client reads 1, 2, 3 and the end value, and then receives a single
                // file.
                for (int page = 1; page <= pages; ++page) {
                    wire.writeInteger(page);
                }
                wire.writeInteger(protocol::kDocumentEnd);
                connection.sendPage("feeder document");
                break;
        }
        // Returning at once would close the connection from this side, which the failure tests
        // below use to stand for a lost server.
        untilClientCloses(connection);
    };
}

// The events without the device's working spells, for tests of what comes around them.
std::vector<std::string> withoutScanning(const std::vector<std::string>& events) {
    std::vector<std::string> kept;
    std::copy_if(
        events.begin(), events.end(), std::back_inserter(kept),
        [](const std::string& event) { return event != "scanning" && event != "scanned"; });
    return kept;
}

// The paging dialog's answers, given in advance; records what it was asked.
class ScriptedDialog : public client::PagePacer {
  public:
    explicit ScriptedDialog(std::vector<bool> answers = {}) : answers_(std::move(answers)) {}
    bool nextPage(std::int32_t pagesRequested, bool lastConfirmed) override {
        // Recorded before the answer is looked up, so the size less one is the index of this
        // call's answer. When the answers run out the result is false: {true} confirms one page
        // and then ends the document, and an empty list ends it at the first question.
        asked.push_back({pagesRequested, lastConfirmed});
        const std::size_t index = asked.size() - 1;
        return index < answers_.size() && answers_[index];
    }
    std::vector<std::pair<std::int32_t, bool>> asked;

  private:
    std::vector<bool> answers_;
};

// Gives each test an empty folder and one set of job inputs and recorders. They live as long as
// the test, not as long as one scan: a test with several cases has to clear the observer, replace
// the dialog or reset the control itself when an earlier case has used them.
class ScanJobDriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folders.
        folder_ = fs::temp_directory_path() /
                  ("norvane-driver-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Files left under the same name by an earlier run would otherwise turn up in files().
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        settings.scannerName = "test:0";
        settings.fileType = "JPG";
        settings.folder = folder_.string();
    }
    void TearDown() override { fs::remove_all(folder_); }

    JobOutcome scan(const FakeScanServer& server) {
        // Set again on every call, since each server has its own entry. A test that wants an
        // address without a running server, or another dialog, calls runScan directly.
        settings.serverEntry = server.entry();
        return client::runScan(settings, observer, dialog, control, [] { return kDateTime; });
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            names.push_back(entry.path().filename().string());
        }
        // The directory iterator promises no order; sorted names can be compared with a written
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string file(const std::string& name) const { return contentsOf(folder_ / name); }

    fs::path folder_;
    ScanJobSettings settings;
    RecordingObserver observer;
    ScriptedDialog dialog;
    JobControl control;
};

// Builds the header in the order in which the client sends it. The fixed numbers are the settings
// of the test below: resolution 300, quality 80, TIFF compression 5 and pixel type 2. The file
// type is three bare characters with no line end, and the mode comes last, so whatever a test
// finds after it belongs to the exchange of pages.
std::string headerBytes(std::int32_t skipBlank, std::int32_t duplex, std::int32_t mode) {
    return wireLine("Norvane") + wireLine("test:0") + wireInteger(skipBlank) + wireInteger(300) +
           wireInteger(80) + wireInteger(5) + wireInteger(duplex) + wireInteger(2) + "TIF" +
           wireInteger(mode);
}

TEST_F(ScanJobDriverTest, HeaderBytesForEachDocumentChoice) {
    struct Case {
        const char* what;
        bool multiple, oneFile, adf;
        std::string expected;
    };
    // Skip-blank and duplex are checked in every case: the single driver never sends duplex.
    const Case cases[] = {
        {"single image", false, false, false, headerBytes(1, 0, protocol::kSingleImage)},
        {"flatbed document", true, true, false, headerBytes(1, 0, protocol::kFlatbedPages) + "n"},
        {"feeder images", true, false, true, headerBytes(1, 1, protocol::kFeederImages)},
        {"feeder document", true, true, true, headerBytes(1, 1, protocol::kFeederDocument)},
    };
    for (const Case& c : cases) {
        // With 0 pages the feeder replies are as short as they can be. The fixture's dialog has no
        // answers, so the flatbed case sends a lone "n" after its header.
        FakeScanServer server(answeringServer(0));
        settings.multiple = c.multiple;
        settings.oneFile = c.oneFile;
        settings.adf = c.adf;
        // Both options are on in all four cases. The 0 expected for duplex without the feeder must
        // therefore come from the driver's own choice and not from the setting.
        settings.skipBlank = true;
        settings.duplex = true;
        settings.resolution = 300;
        settings.saveQuality = 80;
        settings.tiffCompression = 5;
        settings.pixelType = 2;
        settings.fileType = "TIF";
        const JobOutcome outcome = scan(server);
        EXPECT_FALSE(outcome.failure) << c.what << ": " << observer.lastStatus();
        // The scan returns when the client is done, which may be before the server has recorded
        // the connection; at(0) would throw on a list that is still empty.
        ASSERT_TRUE(server.waitForConnections(1));
        EXPECT_EQ(server.connections().at(0), c.expected) << c.what;
    }
}

TEST_F(ScanJobDriverTest, SingleImageIsStoredUnderItsStampWithEveryStatus) {
    FakeScanServer server(answeringServer());
    const JobOutcome outcome = scan(server);
    EXPECT_EQ(outcome.filesStored, 1);
    // The whole list is compared, so an added, missing or reordered status fails as well. In the
    // fourth line the pluses join message numbers with plain text, here the scanner's name and the
    // server's entry.
    EXPECT_EQ(observer.statuses(),
              (std::vector<std::string>{"IDS_87", "IDS_92", "IDS_93",
                                        "IDS_97+test:0+IDS_98+" + server.entry(), "IDS_15"}));
    // The extension is in lower case although the setting is "JPG". The feeder tests below expect
    // the setting's upper case instead.
    const std::string name = std::string("img_") + kStamp + ".jpg";
    EXPECT_EQ(files(), std::vector<std::string>{name});
    EXPECT_EQ(outcome.storedFiles, std::vector<std::string>{(folder_ / name).string()});
    EXPECT_EQ(file(name), typedFile("JPG", "single image"));
}

TEST_F(ScanJobDriverTest, FlatbedPagesFollowTheDialog) {
    struct Case {
        const char* what;
        std::vector<bool> answers;
        std::string sent;  // after the header
        std::vector<std::pair<std::int32_t, bool>> asked;
    };
    const Case cases[] = {
        {"cancel at once", {false}, "n", {{0, true}}},
        {"two pages", {true, true, false}, "yyn", {{0, true}, {1, true}, {2, true}}},
    };
    settings.multiple = true;
    settings.oneFile = true;
    settings.fileType = "PDF";
    for (const Case& c : cases) {
        FakeScanServer server(answeringServer());
        // A fresh dialog for each case: the number of questions already asked selects the next
        // answer, so a used one would start past its first answer and report old questions too.
        dialog = ScriptedDialog(c.answers);
        observer.clear();
        ASSERT_EQ(scan(server).filesStored, 1) << c.what;
        ASSERT_TRUE(server.waitForConnections(1));
        // The mode, 1 here, is the header's last field. Matching it together with the answers
        // proves that nothing else was sent between them or after them.
        EXPECT_TRUE(server.connections().at(0).ends_with(wireInteger(1) + c.sent)) << c.what;
        EXPECT_EQ(dialog.asked, c.asked) << c.what;
        // The sent characters are one "y" for each page and a closing "n", so the length less one
        // is the page count: "yyn" gives 2. After a lone "n" it is 0, and the file that the server
        // sends all the same is still stored.
        EXPECT_EQ(file(std::string("img_") + kStamp + ".pdf"),
                  typedFile("PDF", "document of " + std::to_string(c.sent.size() - 1) + " pages"))
            << c.what;
        // Both cases use the same stamp, so a file left here would make the next one be stored
        // under a numbered name.
        fs::remove(folder_ / (std::string("img_") + kStamp + ".pdf"));
    }
    // The observer is cleared at the start of each case, so these events come from "two pages"
    // alone. The lines about the device at work are dropped because they could fall between the
    // four expected ones.
    const auto events = withoutScanning(observer.events());
    const auto paging = std::find(events.begin(), events.end(), "paging");
    ASSERT_NE(paging, events.end());
    EXPECT_EQ(std::vector<std::string>(paging, paging + 4),
              (std::vector<std::string>{"paging", "count 1", "count 2", "paged"}));
}

TEST_F(ScanJobDriverTest, APageNotAnsweredWithThePageNoticeIsReportedToTheDialog) {
    FakeScanServer server([](ServedConnection& connection) {
        connection.readScanJob();
        WireChannel& wire = connection.wire();
        wire.readRawText(1);
        wire.writeLine("");  // empty lines are passed over
        wire.writeLine("havepage");
        wire.readRawText(1);
        // Stands where the notice for the second page belongs. The page still counts as requested,
        // so the third question carries 2 pages and false, and the job goes on to store its file.
        wire.writeLine("paper jam");
        wire.readRawText(1);
        connection.sendPage("one page");
        untilClientCloses(connection);
    });
    settings.multiple = true;
    settings.oneFile = true;
    dialog = ScriptedDialog({true, true, false});
    EXPECT_EQ(scan(server).filesStored, 1);
    EXPECT_EQ(dialog.asked,
              (std::vector<std::pair<std::int32_t, bool>>{{0, true}, {1, true}, {2, false}}));
}

TEST_F(ScanJobDriverTest, TimedPagesPauseAfterEachConfirmedPageButTheLast) {
    // Declared before the server because the script writes to it by reference, and locals are
    // destroyed in reverse order.
    std::vector<std::chrono::steady_clock::time_point> requests;
    FakeScanServer server([&requests](ServedConnection& connection) {
        connection.readScanJob();
        WireChannel& wire = connection.wire();
        while (wire.readRawText(1) == "y") {
            requests.push_back(std::chrono::steady_clock::now());
            wire.writeLine("havepage");
        }
        requests.push_back(std::chrono::steady_clock::now());
        connection.sendPage("timed document");
        untilClientCloses(connection);
    });
    settings.multiple = true;
    settings.oneFile = true;
    settings.useTimer = true;
    settings.quantity = 2;
    settings.delaySeconds = 1;
    ASSERT_EQ(scan(server).filesStored, 1);
    ASSERT_TRUE(server.waitForConnections(1));
    EXPECT_TRUE(server.connections().at(0).ends_with(wireInteger(1) + "yyn"));
    ASSERT_EQ(requests.size(), 3u);
    // The first two times belong to the two "y", the third to the closing "n". The 1 second delay
    // must lie between the pages, while the "n" follows the last notice directly.
    EXPECT_GT(requests[1] - requests[0], 1s);
    EXPECT_LT(requests[2] - requests[1], 500ms);  // no pause after the last page
    EXPECT_TRUE(dialog.asked.empty());            // the dialog only counts

    // With a quantity of 0 the client sends "n" without asking for a page. The server answers with
    // a file nevertheless, and that file is stored.
    settings.quantity = 0;
    observer.clear();
    FakeScanServer second(answeringServer());
    ASSERT_EQ(scan(second).filesStored, 1);
    ASSERT_TRUE(second.waitForConnections(1));
    EXPECT_TRUE(second.connections().at(0).ends_with(wireInteger(1) + "n"));
    const auto events = observer.events();
    EXPECT_NE(std::find(events.begin(), events.end(), "timed paging"), events.end());
}

// A scan that stores nothing by the user's choice or an empty feeder is no network failure.
TEST_F(ScanJobDriverTest, NothingToStoreIsSaidAsSuchAndOnlyAMissingPageIsAFailure) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        const char* lastStatus;
    };
    const Case cases[] = {
        {"document finished before its first page",
         [&] {
             settings.multiple = true;
             settings.oneFile = true;
             dialog = ScriptedDialog({false});
         },
         "IDS_120"},
        {"timed document of no pages",
         [&] {
             settings.multiple = true;
             settings.oneFile = true;
             settings.useTimer = true;
             settings.quantity = 0;
         },
         "IDS_120"},
        {"empty feeder",
         [&] {
             settings.multiple = true;
             settings.adf = true;
         },
         "IDS_120"},
        {"a page was asked for and the server had no file",
         [&] {
             settings.multiple = true;
             settings.oneFile = true;
             dialog = ScriptedDialog({true, false});
         },
         "!IDS_17"},
        {"single image the server had no file for", [] {}, "!IDS_17"},
    };
    for (const Case& c : cases) {
        // Defaults come first and prepare comes last, since each prepare sets just the fields its
        // case needs. In the other order the fresh settings would wipe them out.
        settings = ScanJobSettings{};
        settings.scannerName = "test:0";
        settings.fileType = "PDF";
        settings.folder = folder_.string();
        observer.clear();
        c.prepare();
        FakeScanServer server([](ServedConnection& connection) {
            WireChannel& wire = connection.wire();
            const std::int32_t mode = connection.readScanJob();
            if (mode == protocol::kFlatbedPages) {
                while (wire.readRawText(1) == "y") {
                    wire.writeLine("havepage");
                }
            }
            // One integer closes the exchange in each case. A feeder run reads the 0 where a page
            // marker belongs and ends without pages; the other modes read the -1 where a file's
            // length belongs and learn that there is none.
            wire.writeInteger(mode == protocol::kFeederImages ? 0 : -1);
            untilClientCloses(connection);
        });
        const JobOutcome outcome = scan(server);
        EXPECT_EQ(outcome.filesStored, 0) << c.what;
        // The expected status serves twice: describe puts "!" in front of error texts only, so
        // "!IDS_17" also demands a failure and "IDS_120" demands that there is none.
        EXPECT_EQ(outcome.failure.has_value(), c.lastStatus[0] == '!') << c.what;
        EXPECT_EQ(observer.lastStatus(), c.lastStatus) << c.what;
        EXPECT_TRUE(files().empty()) << c.what;
    }
}

TEST_F(ScanJobDriverTest, FeederImagesArePageFilesNumberedFromOne) {
    FakeScanServer server(answeringServer(2));
    settings.multiple = true;
    settings.adf = true;
    const JobOutcome outcome = scan(server);
    EXPECT_EQ(outcome.filesStored, 2);
    // In a feeder run the page number stands before the stamp, and the extension keeps the
    // setting's upper case.
    const std::string first = std::string("img-1_") + kStamp + ".JPG";
    const std::string second = std::string("img-2_") + kStamp + ".JPG";
    EXPECT_EQ(files(), (std::vector<std::string>{first, second}));
    EXPECT_EQ(file(first), typedFile("JPG", "page 1"));
    EXPECT_EQ(file(second), typedFile("JPG", "page 2"));
    // The last line is the bare word "Ready" because that part carries its own text and no message
    // number.
    EXPECT_EQ(
        observer.statuses(),
        (std::vector<std::string>{"IDS_102", "IDS_106+" + server.entry() + "+IDS_107",
                                  "IDS_108+" + server.entry() + "+IDS_109", "IDS_111", "Ready"}));
    const auto events = observer.events();
    EXPECT_NE(std::find(events.begin(), events.end(), "page 1"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "page 2"), events.end());
}

// Chosen in the settings, the names sort by time, and a feeder run's pages by their number after
// the run's stamp.
TEST_F(ScanJobDriverTest, SortableNamesForAFeederRunAndASingleImage) {
    settings.sortableNames = true;
    settings.multiple = true;
    settings.adf = true;
    FakeScanServer server(answeringServer(2));
    EXPECT_EQ(scan(server).filesStored, 2);
    const auto names = files();
    ASSERT_EQ(names.size(), 2u);
    // The stamp is checked by its form, not its value. The year comes first and the page has three
    // digits, 001 and 002, so sorting the names as text also sorts them by time and page.
    const std::regex page(R"(img_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_00([12])\.JPG)");
    EXPECT_TRUE(std::regex_match(names[0], page)) << names[0];
    EXPECT_TRUE(std::regex_match(names[1], page)) << names[1];
    // 24 characters reach up to the page number: 4 for "img_", 10 for the date, 1 for the
    // underscore, 8 for the time and 1 for the next underscore.
    EXPECT_EQ(names[0].substr(0, 24), names[1].substr(0, 24));  // the run's one stamp

    settings.multiple = false;
    settings.adf = false;
    FakeScanServer single(answeringServer());
    scan(single);
    const std::regex image(R"(img_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.jpg)");
    const auto all = files();
    // The folder still holds the two feeder files. The pattern must match a whole name and has
    // neither a page number nor an upper-case extension, so it counts the single image alone.
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [&](const std::string& name) { return std::regex_match(name, image); }),
              1);
}

TEST_F(ScanJobDriverTest, FeederDocumentCountsThePagesThenReceivesOneFile) {
    FakeScanServer server(answeringServer(3));
    settings.multiple = true;
    settings.adf = true;
    settings.oneFile = true;
    settings.fileType = "PDF";
    EXPECT_EQ(scan(server).filesStored, 1);
    const std::string name = std::string("img_") + kStamp + ".PDF";
    EXPECT_EQ(file(name), typedFile("PDF", "feeder document"));
    // Only the exact lines "scanning" and "scanned" are dropped. "Scanning..." is a status text
    // and stays, which is why it appears among the five lines expected below.
    const auto events = withoutScanning(observer.events());
    const auto firstPage = std::find(events.begin(), events.end(), "page 1");
    ASSERT_NE(firstPage, events.end());
    EXPECT_EQ(std::vector<std::string>(firstPage, firstPage + 5),
              (std::vector<std::string>{"page 1", "page 2", "page 3", "Scanning...",
                                        "stored " + (folder_ / name).string()}));
    EXPECT_EQ(observer.lastStatus(), "Ready");
}

TEST_F(ScanJobDriverTest, FailuresAreShownInRedAndLeaveNoPageFile) {
    struct Case {
        const char* what;
        FakeScanServer::Script script;
        std::vector<std::string> lastStatuses;
    };
    const Case cases[] = {
        {"negative length",
         [](ServedConnection& c) {
             c.readScanJob();
             c.wire().writeInteger(-1);
         },
         {"IDS_15", "!IDS_17"}},
        {"closed mid-transfer: a lost connection, not a busy server",
         [](ServedConnection& c) {
             c.readScanJob();
             // Announces more bytes than it sends and then returns, so the connection closes while
             // the client still waits for the rest.
             c.wire().writeInteger(100);
             c.wire().writeRawText(typedFile("JPG", "0123456789"));
         },
         {"IDS_15", "!IDS_201"}},
        {"reset after a part of the length",
         [](ServedConnection& c) {
             // Closing with the job mode unread makes the system answer with a reset.
             c.wire().readLine();
             c.wire().readLine();
             // These six integers and the three characters of the file type leave just the mode
             // unread, which is what the reset depends on.
             for (int field = 0; field < 6; ++field) {
                 c.wire().readInteger();
             }
             c.wire().readRawText(3);
             // Two bytes are too few for a 32-bit length, so the client is in the middle of
             // reading a number when the reset comes.
             c.wire().writeRawText(std::string(2, '\0'));
         },
         {"IDS_15", "!IDS_201"}},
        {"an empty file is no page",
         [](ServedConnection& c) {
             c.readScanJob();
             c.sendFile("");
         },
         {"IDS_15", "!IDS_202"}},
        {"an over-long line where the page notice belongs",
         [](ServedConnection& c) {
             c.readScanJob();
             c.wire().readRawText(1);
             // Ten characters more than a line may have, and no line end, so the client has to
             // give up by counting.
             c.wire().writeRawText(std::string(WireChannel::kMaxLineLength + 10, 'x'));
             untilClientCloses(c);
         },
         {"IDS_15", "!IDS_203"}},
        {"closed before any reply (busy)",
         [](ServedConnection&) {},
         {"IDS_15", "!IDS_17", "!IDS_18"}},
        {"closed after reading the job (a server stopped while it scans): lost, not busy",
         [](ServedConnection& c) { c.readScanJob(); },
         {"IDS_15", "!IDS_201"}},
        {"a web page where a JPEG belongs",
         [](ServedConnection& c) {
             c.readScanJob();
             c.sendFile("<html><body>Sign in</body></html>");
             untilClientCloses(c);
         },
         {"IDS_15", "!IDS_209(JPG)"}},
    };
    for (const Case& c : cases) {
        FakeScanServer server(c.script);
        observer.clear();
        // This case needs the flatbed mode, where a line answers each request for a page. It is
        // chosen by the start of its description, so rewording that text means changing this line
        // as well.
        const bool flatbed = std::string(c.what).starts_with("an over-long line");
        settings.multiple = flatbed;
        settings.oneFile = flatbed;
        dialog = ScriptedDialog({true});
        const JobOutcome outcome = scan(server);
        const auto statuses = observer.statuses();
        // Only the last statuses are compared. This check has to stop the test, because stepping
        // back further than the list is long would be undefined.
        ASSERT_GE(statuses.size(), c.lastStatuses.size()) << c.what;
        EXPECT_EQ(std::vector<std::string>(statuses.end() - c.lastStatuses.size(), statuses.end()),
                  c.lastStatuses)
            << c.what;
        EXPECT_TRUE(outcome.failure && outcome.failure->isError) << c.what;
        EXPECT_TRUE(files().empty()) << c.what;
    }
}

TEST_F(ScanJobDriverTest, ABusyServerAndNoServerAtAll) {
    // The one connection slot is held by another client.
    std::promise<void> held;
    FakeScanServer server([&held](ServedConnection& c) {
        // A promise takes one value, and setting it again throws, so this script can serve one
        // connection in this test and no more.
        held.set_value();
        untilClientCloses(c);
    });
    auto holder = TcpStream::connect("127.0.0.1", server.port());
    WireChannel(*holder).writeLine("Norvane Pro");
    // The scan may start only when the script is already running for the holder; earlier, it could
    // win the slot itself.
    ASSERT_EQ(held.get_future().wait_for(10s), std::future_status::ready);
    JobOutcome outcome = scan(server);
    auto statuses = observer.statuses();
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(statuses.end() - 2, statuses.end()),
              (std::vector<std::string>{"!IDS_17", "!IDS_18"}));
    // Ends the wait in the server's script, which would otherwise go on for as long as this client
    // stays connected.
    holder->close();

    std::string nobody;
    {
        // Starting a server and destroying it at once yields a well-formed address at which
        // nothing listens any more.
        FakeScanServer gone(answeringServer());
        nobody = gone.entry();
    }
    observer.clear();
    settings.serverEntry = nobody;
    outcome = client::runScan(settings, observer, dialog, control, [] { return kDateTime; });
    const std::string port = nobody.substr(nobody.rfind(':') + 1);
    // Unlike the busy server, which gets two lines, this failure is one line made of two messages,
    // the second with host and port as its arguments.
    EXPECT_EQ(
        observer.statuses(),
        (std::vector<std::string>{"IDS_87", "IDS_92", "!IDS_17+IDS_206(127.0.0.1," + port + ")"}));
    EXPECT_TRUE(files().empty());
}

TEST_F(ScanJobDriverTest, AMissingFolderIsReportedWithoutConnecting) {
    FakeScanServer server(answeringServer());
    // Covers both an empty folder name and a path that does not exist. In each round the full
    // event list is compared, so any further step of the job would show.
    for (const std::string& folder : {std::string(), (folder_ / "gone").string()}) {
        settings.folder = folder;
        observer.clear();
        scan(server);
        EXPECT_EQ(observer.events(),
                  (std::vector<std::string>{"IDS_87", "folder message", "!IDS_88"}));
    }
    EXPECT_TRUE(server.connections().empty());
}

TEST_F(ScanJobDriverTest, TimedRepetitionRunsQuantityJobsWithPausesBetween) {
    FakeScanServer server(answeringServer());
    // With a timer but neither oneFile nor the feeder, the quantity counts separate single-image
    // jobs. With oneFile the same settings pace the pages of one document.
    settings.multiple = true;
    settings.useTimer = true;
    settings.quantity = 0;
    EXPECT_EQ(scan(server).filesStored, 0);
    EXPECT_EQ(observer.events(), std::vector<std::string>{"IDS_120"});

    settings.quantity = 3;
    settings.delaySeconds = 2;
    observer.clear();
    EXPECT_EQ(scan(server).filesStored, 3);
    // The pauses count down for the user, and the timer's own start text is shown.
    std::vector<std::string> countdown;
    for (const std::string& event : observer.events()) {
        if (event.starts_with("next ")) {
            countdown.push_back(event);
        }
    }
    // Three jobs have two pauses between them, and each 2 second pause is reported at 2 and at 1,
    // which makes four lines. Nothing is counted down after the last job.
    EXPECT_EQ(countdown, (std::vector<std::string>{"next 1/3 in 2", "next 1/3 in 1",
                                                   "next 2/3 in 2", "next 2/3 in 1"}));
    const auto statuses = observer.statuses();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "IDS_95"), 3);
    ASSERT_TRUE(server.waitForConnections(3));
    const auto started = server.connectionTimes();
    // The set delay is 2 seconds; asking for more than 1 proves that there was a pause without
    // depending on exact timing.
    EXPECT_GT(started[1] - started[0], 1s);
    EXPECT_GT(started[2] - started[1], 1s);
    // The stamps repeat within a second: later files get numbered names.
    const std::string stamp = kStamp;
    // A space sorts before a full stop, so the numbered names come first although the plain one
    // was stored before them.
    EXPECT_EQ(files(),
              (std::vector<std::string>{"img_" + stamp + " (2).jpg", "img_" + stamp + " (3).jpg",
                                        "img_" + stamp + ".jpg"}));
    // Long delays are computed without overflow.
    EXPECT_EQ(client::timerDelay(3000).count(), 3'000'000'000LL);
}

TEST_F(ScanJobDriverTest, CancelEndsTheJobWhereverItWaits) {
    struct Case {
        const char* what;
        FakeScanServer::Script script;
        std::function<void()> prepare;
    };
    // Set on the server's side or from the observer once the job has reached the point to be
    // cancelled, and polled by the thread that cancels, hence atomic.
    std::atomic<bool> waiting{false};
    const std::string bigFile = typedFile("JPG", std::string(4 << 20, 'x'));
    const Case cases[] = {
        {"mid-transfer",
         [&](ServedConnection& c) {
             c.readScanJob();
             // Announces four times what is sent, about 16 MiB against 4 MiB. The transfer cannot
             // complete, so the client is sure to be waiting in the middle of the file.
             c.wire().writeInteger(static_cast<std::int32_t>(bigFile.size() * 4));
             c.wire().writeRawText(bigFile);
             untilClientCloses(c);
         },
         [&] { observer.onProgress = [&](std::int64_t received) { waiting = received > 0; }; }},
        {"waiting for the page notice",
         [&](ServedConnection& c) {
             c.readScanJob();
             c.wire().readRawText(1);
             // The request has been read and no notice will follow, so the client is now waiting
             // for that line.
             waiting = true;
             untilClientCloses(c);
         },
         [&] {
             settings.multiple = true;
             settings.oneFile = true;
             dialog = ScriptedDialog({true});
         }},
        {"in the pause between timed jobs",
         [&](ServedConnection& c) {
             c.readScanJob();
             c.sendPage("first");
             waiting = true;
             untilClientCloses(c);
         },
         [&] {
             settings.multiple = true;
             settings.useTimer = true;
             settings.quantity = 2;
             // Far longer than the 30 seconds allowed below, so a job that ends in time must have
             // broken off its pause.
             settings.delaySeconds = 600;
         }},
    };
    for (const Case& c : cases) {
        settings = ScanJobSettings{};
        settings.scannerName = "test:0";
        settings.fileType = "JPG";
        settings.folder = folder_.string();
        // Has to come before prepare: clear also removes the progress callback that the first case
        // installs.
        observer.clear();
        waiting = false;
        // Withdraws the cancel of the case before; without it the next job would start out
        // cancelled.
        control.reset();
        c.prepare();
        FakeScanServer server(c.script);
        std::thread user([&] {
            // An expectation that does not return: should the point never be reached, cancel is
            // still called and the scan can end instead of holding up the test.
            EXPECT_TRUE(eventually([&] { return waiting.load(); })) << c.what;
            control.cancel();
        });
        const auto began = std::chrono::steady_clock::now();
        const JobOutcome outcome = scan(server);
        // The thread uses locals of this loop by reference, and destroying a std::thread that has
        // not been joined ends the program.
        user.join();
        EXPECT_LT(std::chrono::steady_clock::now() - began, 30s) << c.what;
        EXPECT_TRUE(outcome.cancelled) << c.what;
        EXPECT_FALSE(outcome.failure) << c.what;
        EXPECT_EQ(observer.lastStatus(), "IDS_204") << c.what;
        const auto stored = files();
        // In the timed series the first job was finished before the cancel, and its file stays.
        // The other two cases are cut off within their only job and must leave nothing, not even a
        // part of a file.
        EXPECT_TRUE(stored.size() == (std::string(c.what).starts_with("in the pause") ? 1u : 0u))
            << c.what;
        for (const auto& name : stored) {
            fs::remove(folder_ / name);
        }
    }
}

// Each wait has the limit of what the server does meanwhile: what it has at hand comes within the
// reply limit, what needs the device within the scan limit, a file's bytes keep moving within the
// stall limit. A scan longer than the reply limit is no failure; a server that trickles is held.
TEST_F(ScanJobDriverTest, EachWaitIsHeldToTheLimitOfItsPhase) {
    // The scripts' sleeps are chosen around these limits: 800 ms is over the reply limit of 300 ms
    // but under the scan limit of 1500 ms, and 150 ms is half the stall limit. Changing one of
    // them means checking the others.
    client::NetworkLimits limits;
    limits.connect = 2s;
    limits.reply = 300ms;
    limits.scan = 1500ms;
    limits.stall = 300ms;
    control.setLimits(limits);
    struct Case {
        const char* what;
        FakeScanServer::Script script;
        bool feeder;
        const char* lastStatus;
    };
    const std::string piece(client::kStallPieceBytes, 'p');
    const Case cases[] = {
        {"a scan longer than the reply limit",
         [](ServedConnection& c) {
             c.readScanJob();
             std::this_thread::sleep_for(800ms);
             c.sendPage("slow page");
             untilClientCloses(c);
         },
         false, "IDS_15"},
        {"silent after the header, past the scan limit",
         [](ServedConnection& c) {
             c.readScanJob();
             untilClientCloses(c);
         },
         false, "!IDS_200"},
        {"a feeder's next page later than the reply limit",
         [](ServedConnection& c) {
             c.readScanJob();
             for (int page = 1; page <= 2; ++page) {
                 // Slept through before each of the two markers. Together that is 1600 ms, more
                 // than the scan limit, so the case also shows that the limit applies to each wait
                 // and not to the whole run.
                 std::this_thread::sleep_for(800ms);
                 c.wire().writeInteger(1);
                 c.wire().writeInteger(page);
                 c.sendPage("page");
             }
             c.wire().writeInteger(0);
             untilClientCloses(c);
         },
         true, "Ready"},
        {"a page number that does not follow its marker",
         [](ServedConnection& c) {
             c.readScanJob();
             // The marker comes at once but the number never does, and the job must end with the
             // same status as after complete silence.
             c.wire().writeInteger(1);
             untilClientCloses(c);
         },
         true, "!IDS_200"},
        {"a file trickled a byte at a time",
         [](ServedConnection& c) {
             c.readScanJob();
             c.wire().writeInteger(1000);
             c.wire().writeRawText(typedFile("JPG", "x"));
             // A byte every 50 ms never leaves a gap as long as the stall limit, so a check on
             // silence alone would not end this. At 20 bytes a second the announced 1000 would
             // take some 50 seconds, past the 10 allowed below. The loop itself ends when a write
             // throws.
             for (;;) {
                 c.wire().writeRawText("x");
                 std::this_thread::sleep_for(50ms);
             }
         },
         false, "!IDS_200"},
        {"a file that keeps moving, longer than the stall limit in all",
         [&piece](ServedConnection& c) {
             c.readScanJob();
             c.wire().writeInteger(static_cast<std::int32_t>(piece.size() * 4));
             c.wire().writeRawText(typedFile("JPG", "x"));
             // Four sleeps of 150 ms make 600 ms, twice the stall limit, yet a full piece arrives
             // well within each 300 ms. The last piece is 5 bytes shorter to make up for the bytes
             // sent before the loop, so the total comes to the four pieces announced.
             for (int i = 0; i < 4; ++i) {
                 std::this_thread::sleep_for(150ms);
                 c.wire().writeRawText(i == 3 ? piece.substr(5) : piece);
             }
             untilClientCloses(c);
         },
         false, "IDS_15"},
    };
    for (const Case& c : cases) {
        settings.multiple = c.feeder;
        settings.adf = c.feeder;
        FakeScanServer server(c.script);
        observer.clear();
        const auto began = std::chrono::steady_clock::now();
        const JobOutcome outcome = scan(server);
        EXPECT_LT(std::chrono::steady_clock::now() - began, 10s) << c.what;
        EXPECT_EQ(observer.lastStatus(), c.lastStatus) << c.what;
        EXPECT_EQ(outcome.failure.has_value(), c.lastStatus[0] == '!') << c.what;
        for (const auto& name : files()) {
            fs::remove(folder_ / name);
        }
    }
}

// The user sees the device at work for as long as the job waits for it, and only then.
TEST_F(ScanJobDriverTest, TheDeviceIsShownAtWorkWhileTheJobWaitsForIt) {
    FakeScanServer server(answeringServer(2));
    settings.multiple = true;
    settings.adf = true;
    ASSERT_EQ(scan(server).filesStored, 2);
    std::vector<std::string> spells;
    for (const std::string& event : observer.events()) {
        if (event == "scanning" || event == "scanned" || event.starts_with("page ") ||
            event.starts_with("stored ")) {
            // The path is cut off, as only the order of events matters here.
            spells.push_back(event.starts_with("stored ") ? "stored" : event);
        }
    }
    // The next page's marker, the file's length once the page is scanned, the end marker.
    EXPECT_EQ(spells,
              (std::vector<std::string>{"scanning", "scanned", "page 1", "scanning", "scanned",
                                        "stored", "scanning", "scanned", "page 2", "scanning",
                                        "scanned", "stored", "scanning", "scanned"}));
}

// A timed series ends at its first failure, in red, without counting on to the next scan.
TEST_F(ScanJobDriverTest, TheFirstFailureEndsATimedSeries) {
    std::string nobody;
    {
        FakeScanServer gone(answeringServer());
        nobody = gone.entry();
    }
    settings.serverEntry = nobody;
    settings.multiple = true;
    settings.useTimer = true;
    // Enough jobs for a countdown to appear if the series went on after the first one failed.
    settings.quantity = 3;
    settings.delaySeconds = 2;
    const JobOutcome outcome =
        client::runScan(settings, observer, dialog, control, [] { return kDateTime; });
    ASSERT_TRUE(outcome.failure);
    // Only the start is compared, because the arguments that follow contain a port that changes
    // from run to run.
    EXPECT_TRUE(observer.lastStatus().starts_with("!IDS_17+IDS_206")) << observer.lastStatus();
    for (const std::string& event : observer.events()) {
        EXPECT_FALSE(event.starts_with("next ")) << event;
    }
}

// The server ends the connection while the paging dialog waits for the user: the job ends at
// once as a lost connection, not when the user presses "Next", and not as a busy server.
TEST_F(ScanJobDriverTest, AServerThatGoesWhileTheDialogWaitsIsLostAtOnce) {
    class WaitingDialog : public client::PagePacer {
      public:
        explicit WaitingDialog(JobControl& control) : control_(control) {}
        // Nobody gives an answer in this test, so the lost connection is the only thing that can
        // end this wait.
        bool nextPage(std::int32_t, bool) override { return control_.awaitPageAnswer(); }

      private:
        JobControl& control_;
    };
    struct Case {
        const char* what;
        int pagesFirst;
    };
    for (const Case& c : {Case{"before the first page", 0}, Case{"after a page", 1}}) {
        FakeScanServer server([&c](ServedConnection& connection) {
            connection.readScanJob();
            // After these pages the script returns and thereby closes the connection. With 0 pages
            // that happens right after the header, before anything was asked for.
            for (int page = 0; page < c.pagesFirst; ++page) {
                connection.wire().readRawText(1);
                connection.wire().writeLine("havepage");
            }
        });
        WaitingDialog waiting(control);
        ScriptedDialog answers({true});
        settings.multiple = true;
        settings.oneFile = true;
        settings.serverEntry = server.entry();
        observer.clear();
        control.reset();
        client::PagePacer& pacer = c.pagesFirst == 0 ? static_cast<client::PagePacer&>(waiting)
                                                     : static_cast<client::PagePacer&>(answers);
        // After one page the scripted dialog asks once more and then waits too.
        class ThenWait : public client::PagePacer {
          public:
            ThenWait(client::PagePacer& first, client::PagePacer& then)
                : first_(first), then_(then) {}
            bool nextPage(std::int32_t pages, bool confirmed) override {
                // The first question comes with 0 pages requested and goes to the first pacer,
                // later ones to the waiting dialog. In the case "after a page" the scripted answer
                // thus brings one page, and the wait begins at the second question.
                return pages == 0 ? first_.nextPage(pages, confirmed)
                                  : then_.nextPage(pages, confirmed);
            }

          private:
            client::PagePacer& first_;
            client::PagePacer& then_;
        } paced(pacer, waiting);
        const JobOutcome outcome =
            client::runScan(settings, observer, paced, control, [] { return kDateTime; });
        ASSERT_TRUE(outcome.failure) << c.what;
        EXPECT_EQ(observer.lastStatus(), "!IDS_201") << c.what;
    }
}

TEST_F(ScanJobDriverTest, AnEmptyFeederPageIsLeftOutAndFailsTheJobButNotTheOtherPages) {
    FakeScanServer server([](ServedConnection& c) {
        c.readScanJob();
        for (int page = 1; page <= 3; ++page) {
            c.wire().writeInteger(1);
            c.wire().writeInteger(page);
            // The empty page lies between two good ones, so storing page 3 shows that the run went
            // on after it.
            c.sendPage(page == 2 ? "" : "page " + std::to_string(page));
        }
        c.wire().writeInteger(0);
        untilClientCloses(c);
    });
    settings.multiple = true;
    settings.adf = true;
    const JobOutcome outcome = scan(server);
    EXPECT_EQ(outcome.filesStored, 2);
    EXPECT_EQ(outcome.emptyFiles, 1);
    // Stops the test here if there is no failure, because the next check reads the optional's
    // content.
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(describe(*outcome.failure), "!IDS_202");
    // The failure has to be the last word, where a feeder run without one ends with "Ready".
    EXPECT_EQ(observer.lastStatus(), "!IDS_202");
    EXPECT_EQ(files().size(), 2u);
}

}  // namespace
}  // namespace norvane::testing
