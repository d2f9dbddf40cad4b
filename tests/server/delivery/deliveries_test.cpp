/*
 * Hands finished scan files to a spooling delivery service and checks that they reach a folder, a
 * command, a Paperless server or a mailbox, also after failures and a restart. Each test prepares
 * a destination, starts the service on a private directory, hands over files and then polls,
 * because delivery goes on in the background after handOver() returns. Progress is read from the
 * service's counters and from log lines the fixture collects under a mutex. The last test needs no
 * running service: it checks which destination settings are refused, and with what message.
 */
#include "server/delivery/deliveries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/eventually.h"
#include "tests/server/delivery/paperless_stand_in.h"
#include "tests/server/delivery/smtp_sink.h"

namespace norvane::server::delivery {
namespace {

namespace fs = std::filesystem;
using norvane::testing::eventually;
using namespace std::chrono_literals;

// Reads in binary so that the bytes compare exactly. A file that cannot be opened yields an empty
// string rather than an error.
std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

JobFacts job(std::string who, std::string scanner = {}) {
    JobFacts facts;
    facts.who = std::move(who);
    facts.scanner = std::move(scanner);
    return facts;
}

// Pauses short enough for a test, a retry period it can wait out.
constexpr RetryPolicy kQuickRetries{20ms, 200ms, 1h};

class DeliveriesTest : public ::testing::Test {
  protected:
    // The process id and the test's name keep parallel runs apart, and a leftover directory of the
    // same name is cleared first. Job files live beside the state directory, not in it, so a test
    // can wipe the state without touching them.
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("norvane-deliveries-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "state");
        fs::create_directories(root_ / "jobs");
        places_ = DeliveryPlaces::in(root_ / "state");
    }
    void TearDown() override { fs::remove_all(root_); }

    // A finished job's file of `bytes` bytes, each different.
    fs::path jobFile(const std::string& name, std::size_t bytes = 1 << 20) {
        // Seeding from the size and the length of the name makes the content repeatable from run
        // to run.
        std::mt19937 random(static_cast<unsigned>(bytes + name.size()));
        std::string content(bytes, '\0');
        for (char& c : content) {
            c = static_cast<char>(random());
        }
        const fs::path path = root_ / "jobs" / name;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is handed on. The secrets and scripts below are written the
        // same way.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // The line break at the end is not part of the secret: the tests log in with files written
    // here, so the service has to strip it. Mode 0600 is needed because prepareDestination()
    // refuses a secret that others can read. There is one such file per test, and a second call
    // overwrites it.
    fs::path secretFile(const std::string& secret) {
        const fs::path path = root_ / "secret";
        std::ofstream(path) << secret << "\n";
        ::chmod(path.c_str(), 0600);
        return path;
    }

    Destination folderDestination(const fs::path& folder) {
        Destination destination;
        destination.name = "Archive";
        destination.kind = DestinationKind::Folder;
        destination.path = folder;
        // The slashes make subfolders for year and month below the destination, so a delivered
        // file is found by its returned name, not directly in the folder.
        destination.namePattern = "{yyyy}/{mm}/scan-{yyyy}{mm}{dd}-{HHMMSS}-{n}";
        return destination;
    }

    // Settings are checked by prepareDestination() first, so a bad destination throws before a
    // service exists. The log callback holds a pointer to the fixture and may run while the test
    // reads the log, hence the lock. Tests keep the result in a local variable, which ends the
    // service before TearDown() removes its directories.
    std::unique_ptr<Deliveries> start(const Destination& destination,
                                      RetryPolicy policy = kQuickRetries) {
        std::vector<ReadyDestination> ready;
        ready.push_back(prepareDestination(destination));
        return std::make_unique<Deliveries>(
            places_, std::move(ready),
            [this](std::string_view text) {
                std::lock_guard lock(mutex_);
                log_.emplace_back(text);
            },
            policy);
    }

    // Returns copies, so the caller can look at them without the lock while new lines arrive. An
    // empty part matches every line. It must not be called with mutex_ held, since the mutex is
    // not recursive.
    std::vector<std::string> logged(const std::string& part) {
        std::lock_guard lock(mutex_);
        std::vector<std::string> lines;
        for (const std::string& line : log_) {
            if (line.find(part) != std::string::npos) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // The delivery's own figure, from its log line: the time from the hand-over to the file in
    // its destination.
    void reportFigure(const std::string& kind) {
        // Prints the time and sets no limit on it, so a slow machine does not fail a test here.
        // The assertion needs a "Delivered" line, so this is called after the delivery was seen to
        // finish.
        const auto lines = logged("Delivered");
        ASSERT_FALSE(lines.empty());
        std::smatch figure;
        const std::regex after(R"(, ([0-9]+ (ms|s)) after it was handed over)");
        for (const std::string& line : lines) {
            if (std::regex_search(line, figure, after)) {
                std::cout << "[figure] " << kind << ": handed over to in its destination in "
                          << figure[1] << "\n";
            }
        }
    }

    fs::path root_;
    DeliveryPlaces places_;
    // Guards log_, which the service's callback fills while the test reads it.
    std::mutex mutex_;
    std::vector<std::string> log_;
};

TEST_F(DeliveriesTest, AFolderGetsTheFileWholeUnderItsPatternsName) {
    struct Case {
        DestinationKind kind;
        Handing handing;
    };
    // Each kind is paired with one way of handing over: Copy must leave the job's file in place,
    // Move must take it away.
    for (const Case c : {Case{DestinationKind::Folder, Handing::Copy},
                         Case{DestinationKind::PaperlessFolder, Handing::Move}}) {
        const fs::path folder = root_ / ("to-" + std::string(kindName(c.kind)));
        fs::create_directories(folder);
        Destination destination = folderDestination(folder);
        destination.kind = c.kind;
        auto deliveries = start(destination);
        const fs::path file = jobFile("job.pdf");
        // Read before the hand-over, because Move removes the file and there would be nothing left
        // to compare with.
        const std::string content = contentOf(file);
        const auto handed = deliveries->handOver("Archive", job("192.168.1.20", "Fujitsu fi-7160"),
                                                 {{file, 1}}, c.handing);
        ASSERT_TRUE(handed.accepted) << handed.message;
        ASSERT_EQ(handed.names.size(), 1u);
        // The number ends in 1 in both rounds because the state directory is wiped between them.
        // The extension comes from the file, as the pattern has none.
        EXPECT_TRUE(
            std::regex_match(handed.names[0], std::regex(R"(\d{4}/\d{2}/scan-\d{8}-\d{6}-1\.pdf)")))
            << handed.names[0];
        ASSERT_TRUE(eventually([&] { return deliveries->deliveredJobs("Archive") == 1; }));
        EXPECT_EQ(contentOf(folder / handed.names[0]), content);
        EXPECT_EQ(fs::status(folder / handed.names[0]).permissions(), fs::perms(0644));
        EXPECT_EQ(fs::exists(file), c.handing == Handing::Copy);
        EXPECT_EQ(deliveries->waiting("Archive"), 0u);
        EXPECT_EQ(deliveries->spooledBytes("Archive"), 0u);
        EXPECT_TRUE(fs::is_empty(places_.spool / "Archive"));
        reportFigure(std::string(kindName(c.kind)));
        // The service goes first, since it works in the state directory removed below. Clearing
        // the log keeps the figure of the first round from being printed again in the second.
        deliveries.reset();
        log_.clear();
        fs::remove_all(root_ / "state");
    }
}

TEST_F(DeliveriesTest, ADestinationDownForAWhileGetsEveryJobOnceWhenItComesBack) {
    // The folder is deliberately not created. A missing destination folder has to count as a
    // failure to be retried and must not be created by the service, or an unmounted share would be
    // filled locally.
    const fs::path share = root_ / "share";
    auto deliveries = start(folderDestination(share));
    const auto first = deliveries->handOver("Archive", job("button scan"), {{jobFile("a.pdf"), 1}});
    const auto second =
        deliveries->handOver("Archive", job("button scan"), {{jobFile("b.pdf"), 1}});
    ASSERT_TRUE(first.accepted && second.accepted);
    // Three announced retries keep the share away through several attempts before it appears.
    ASSERT_TRUE(eventually([&] { return logged("next attempt in").size() >= 3; }));
    EXPECT_NE(logged("failed (attempt 1)").front().find("not there"), std::string::npos);
    EXPECT_EQ(deliveries->waiting("Archive"), 2u);
    fs::create_directories(share);
    ASSERT_TRUE(eventually([&] { return deliveries->deliveredJobs("Archive") == 2; }));
    // The source is still there to compare with because the default way of handing over leaves it
    // in place.
    EXPECT_EQ(contentOf(share / first.names[0]), contentOf(root_ / "jobs/a.pdf"));
    EXPECT_EQ(contentOf(share / second.names[0]), contentOf(root_ / "jobs/b.pdf"));
    // Counted recursively because the pattern creates year and month folders. Exactly two regular
    // files means that the repeated attempts left neither duplicates nor partial files in the
    // share.
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(share)) {
        files += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, 2u);
}

TEST_F(DeliveriesTest, TheSpoolAndTheCounterSurviveARestart) {
    const fs::path share = root_ / "share";
    Destination destination = folderDestination(share);
    // A pattern without date or time makes the names predictable: scan-1 before the restart,
    // scan-2 after it.
    destination.namePattern = "scan-{n}";
    HandOver before;
    {
        // The inner scope destroys the first service after one failed attempt, with the job still
        // undelivered.
        auto deliveries = start(destination);
        before = deliveries->handOver("Archive", job("192.168.1.20"), {{jobFile("a.pdf"), 1}});
        ASSERT_TRUE(before.accepted);
        ASSERT_TRUE(eventually([&] { return !logged("failed (attempt 1)").empty(); }));
    }
    fs::create_directories(share);
    auto restarted = start(destination);
    // Checked without polling, so the line has to be logged before the restarted service is handed
    // back by start().
    EXPECT_EQ(logged("still in the spool").size(), 1u);
    ASSERT_TRUE(eventually([&] { return restarted->deliveredJobs("Archive") == 1; }));
    EXPECT_EQ(before.names, std::vector<std::string>{"scan-1.pdf"});
    EXPECT_EQ(contentOf(share / "scan-1.pdf"), contentOf(root_ / "jobs/a.pdf"));
    const auto after = restarted->handOver("Archive", job("192.168.1.20"), {{jobFile("b.pdf"), 1}});
    // Number 2 shows that the counter was stored with the state. Starting again at 1 would give
    // this job the name of the file already delivered.
    EXPECT_EQ(after.names, std::vector<std::string>{"scan-2.pdf"});
}

TEST_F(DeliveriesTest, AFullSpoolRefusesTheJobAndLeavesItsFile) {
    Destination destination = folderDestination(root_ / "share-not-mounted");
    // The limit is 1,572,864 bytes. The first job of 1,048,576 fits, while a second would bring
    // the total to 2,097,152. The share is missing, so the first job stays in the spool and keeps
    // its space.
    destination.spoolLimitBytes = 3 << 19;  // one and a half of the jobs' megabyte
    auto deliveries = start(destination);
    ASSERT_TRUE(
        deliveries->handOver("Archive", {}, {{jobFile("a.pdf"), 1}}, Handing::Move).accepted);
    const fs::path second = jobFile("b.pdf");
    const auto refused = deliveries->handOver("Archive", job("192.168.1.20", "Fujitsu fi-7160"),
                                              {{second, 1}}, Handing::Move);
    EXPECT_FALSE(refused.accepted);
    EXPECT_NE(refused.message.find("spool is full"), std::string::npos) << refused.message;
    // Even with Move, a refused job must keep its file, which is then the only copy.
    EXPECT_TRUE(fs::exists(second));
    EXPECT_EQ(logged("Refused a job for Archive from 192.168.1.20 on Fujitsu fi-7160").size(), 1u);
    EXPECT_EQ(deliveries->waiting("Archive"), 1u);
    // An unknown destination is answered with a refusal, not an exception.
    EXPECT_FALSE(deliveries->handOver("Nowhere", {}, {{second, 1}}).accepted);
}

TEST_F(DeliveriesTest, AJobGivenUpIsKeptAsideWithItsFiles) {
    // The last value is cut to 300 ms so that the job is given up during the test; the usual
    // policy has an hour there.
    auto deliveries = start(folderDestination(root_ / "share-not-mounted"), {20ms, 50ms, 300ms});
    const fs::path file = jobFile("a.pdf");
    const auto handed = deliveries->handOver("Archive", {}, {{file, 1}});
    ASSERT_TRUE(eventually([&] { return !logged("given up").empty(); }));
    EXPECT_EQ(deliveries->waiting("Archive"), 0u);
    bool kept = false;
    // The test does not fix the layout below the destination's folder, so it searches recursively
    // and asks for the right name and the right content in the same file. Only the last part of
    // the name is compared, since the pattern adds year and month folders.
    for (const auto& entry : fs::recursive_directory_iterator(places_.undelivered / "Archive")) {
        kept |= entry.path().filename() == fs::path(handed.names[0]).filename() &&
                contentOf(entry.path()) == contentOf(file);
    }
    EXPECT_TRUE(kept);
    EXPECT_NE(logged("given up").front().find(places_.undelivered.string()), std::string::npos);
}

TEST_F(DeliveriesTest, ACommandGetsThePathWithoutAShellAndItsOutputIsLogged) {
    const fs::path received = root_ / "received";
    fs::create_directories(received);
    const fs::path script = root_ / "take-scan";
    // The script exits with 9 unless its first argument is --to, which shows that the arguments
    // arrive separately and in order. It then copies the third into the folder named by the
    // second, and writes one line to standard output and one to standard error; both must reach
    // the log.
    std::ofstream(script) << "#!/bin/sh\n"
                             "case \"$1\" in --to) ;; *) exit 9 ;; esac\n"
                             "cp \"$3\" \"$2/\" && echo \"took $3\"\n"
                             "echo 'to the log' >&2\n";
    ::chmod(script.c_str(), 0755);
    Destination destination;
    destination.name = "Script";
    destination.kind = DestinationKind::Command;
    // A shell would split this name at the semicolon and expand $HOME and the backquotes. Passed
    // as a single argument it stays literal, and the file arrives as "scan 1; rm -rf $HOME
    // `id`.pdf".
    destination.namePattern = "scan {n}; rm -rf $HOME `id`";
    destination.command = {script.string(), "--to", received.string(), "{file}"};
    auto deliveries = start(destination);
    const fs::path file = jobFile("a.pdf");
    const auto handed = deliveries->handOver("Script", {}, {{file, 1}});
    ASSERT_TRUE(handed.accepted) << handed.message;
    ASSERT_TRUE(eventually([&] { return deliveries->deliveredJobs("Script") == 1; }));
    EXPECT_EQ(contentOf(received / "scan 1; rm -rf $HOME `id`.pdf"), contentOf(file));
    EXPECT_EQ(logged("took ").size(), 1u);
    EXPECT_EQ(logged("to the log").size(), 1u);
    reportFigure("command");
}

TEST_F(DeliveriesTest, ACommandThatFailsOrRunsTooLongIsTriedAgain) {
    struct Case {
        const char* body;
        std::chrono::milliseconds limit;
        const char* reason;
    };
    const Case cases[] = {
        {"exit 3", 10s, "exited with status 3"},
        {"sleep 30 & sleep 30", 300ms, "ran longer than its time limit"},
    };
    for (const Case& c : cases) {
        const fs::path script = root_ / "fails";
        std::ofstream(script) << "#!/bin/sh\n" << c.body << "\n";
        ::chmod(script.c_str(), 0755);
        Destination destination;
        destination.name = "Script";
        destination.kind = DestinationKind::Command;
        destination.command = {script.string()};
        destination.timeLimit = c.limit;
        // Pauses of an hour leave just the first attempt within the test, so the job is still
        // waiting when the count is checked.
        auto deliveries = start(destination, {1h, 1h, 24h});
        ASSERT_TRUE(deliveries->handOver("Script", {}, {{jobFile("a.pdf"), 1}}).accepted);
        ASSERT_TRUE(eventually([&] { return !logged("failed (attempt 1)").empty(); }))
            << ::testing::PrintToString(logged(""));
        EXPECT_NE(logged("failed (attempt 1)").front().find(c.reason), std::string::npos)
            << logged("failed").front();
        EXPECT_EQ(deliveries->waiting("Script"), 1u);
        deliveries.reset();
        // The failed job is still in the spool. Left there, it would be picked up by the service
        // of the next round, whose destination has the same name.
        fs::remove_all(root_ / "state");
        std::lock_guard lock(mutex_);
        log_.clear();
    }
}

TEST_F(DeliveriesTest, PaperlessGetsTheDocumentWithTokenAndFields) {
    testing::PaperlessStandIn paperless("0123abcd");
    Destination destination;
    destination.name = "Paperless";
    destination.kind = DestinationKind::Paperless;
    // The trailing slash is deliberate: an address with one must work as well as the bare address
    // used in the next test.
    destination.url = paperless.url() + "/";
    destination.tokenFile = secretFile("0123abcd");
    destination.tags = {1, 7};
    destination.correspondent = 3;
    destination.documentType = 2;
    auto deliveries = start(destination);
    const fs::path file = jobFile("a.pdf", 4400000);
    const auto handed = deliveries->handOver("Paperless", job("192.168.1.20"), {{file, 1}});
    ASSERT_TRUE(eventually([&] { return deliveries->deliveredJobs("Paperless") == 1; }));
    const auto uploads = paperless.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    // Only the part after the last slash is expected as the file name. Without a slash, rfind()
    // returns npos, and adding 1 wraps to 0, which keeps the whole name.
    EXPECT_EQ(uploads[0].filename, handed.names[0].substr(handed.names[0].rfind('/') + 1));
    EXPECT_EQ(uploads[0].contentType, "application/pdf");
    EXPECT_EQ(uploads[0].content, contentOf(file));
    EXPECT_EQ(uploads[0].tags, (std::vector<std::string>{"1", "7"}));
    EXPECT_EQ(uploads[0].correspondent, "3");
    EXPECT_EQ(uploads[0].documentType, "2");
    EXPECT_FALSE(uploads[0].expectContinue);
    EXPECT_EQ(logged("0123abcd").size(), 0u);
    reportFigure("paperless (4.4 MB)");
}

TEST_F(DeliveriesTest, PaperlessFailingOnceGetsTheDocumentOnce) {
    testing::PaperlessStandIn paperless("0123abcd", {500});
    Destination destination;
    destination.name = "Paperless";
    destination.kind = DestinationKind::Paperless;
    destination.url = paperless.url();
    destination.tokenFile = secretFile("0123abcd");
    auto deliveries = start(destination);
    ASSERT_TRUE(deliveries->handOver("Paperless", {}, {{jobFile("a.pdf"), 1}}).accepted);
    ASSERT_TRUE(eventually([&] { return deliveries->deliveredJobs("Paperless") == 1; }));
    EXPECT_EQ(paperless.uploads().size(), 1u);
    EXPECT_EQ(paperless.requests(), 2);
    EXPECT_NE(logged("failed (attempt 1)").front().find("answered 500"), std::string::npos);
    EXPECT_NE(logged("Delivered").front().find("attempt 2"), std::string::npos);
}

TEST_F(DeliveriesTest, AWrongTokenFailsWithoutShowingAToken) {
    testing::PaperlessStandIn paperless("the-right-one");
    Destination destination;
    destination.name = "Paperless";
    destination.kind = DestinationKind::Paperless;
    destination.url = paperless.url();
    destination.tokenFile = secretFile("a-wrong-token");
    auto deliveries = start(destination);
    ASSERT_TRUE(deliveries->handOver("Paperless", {}, {{jobFile("a.pdf"), 1}}).accepted);
    // Waiting for two failures shows that a refused login is retried like other errors instead of
    // ending the job at once.
    ASSERT_TRUE(eventually([&] { return logged("failed").size() >= 2; }));
    EXPECT_NE(logged("failed").front().find("answered 401"), std::string::npos);
    EXPECT_EQ(logged("a-wrong-token").size(), 0u);
    // The expected token is searched for too, in case an answer from the server were to be copied
    // into the log.
    EXPECT_EQ(logged("the-right-one").size(), 0u);
    EXPECT_TRUE(paperless.uploads().empty());
}

TEST_F(DeliveriesTest, AMailCarriesEveryPageIntact) {
    std::string why;
    auto smtp = testing::SmtpSink::start(root_ / "smtp", why, "scanner", "p4ss word");
    // Without a running mail server there is nothing to test, so the test is skipped with the
    // reason given by start().
    if (!smtp) {
        GTEST_SKIP() << why;
    }
    Destination destination;
    destination.name = "Mail to Anna";
    destination.kind = DestinationKind::Mail;
    destination.format = FileFormat::Jpeg;
    // The page number comes from the value handed over beside each file, so the two pages become
    // scan-1-page-1.jpg and scan-1-page-2.jpg in one mail.
    destination.namePattern = "scan-{n}-page-{page}";
    destination.server = smtp->server();
    destination.security = MailSecurity::None;
    destination.login = "scanner";
    destination.passwordFile = secretFile("p4ss word");
    destination.from = "Office scanner <scans@example.org>";
    destination.to = {"anna@example.org", "Archive <archive@example.org>"};
    destination.subject = "Scan {n} from {scanner} – Büro";
    auto deliveries = start(destination);
    const fs::path page1 = jobFile("1.jpg", 300000);
    const fs::path page2 = jobFile("2.jpg", 200000);
    ASSERT_TRUE(deliveries
                    ->handOver("Mail to Anna", job("192.168.1.20", "Fujitsu fi-7160"),
                               {{page1, 1}, {page2, 2}})
                    .accepted);
    // The message can exist on the server before the service has counted the job, so both are
    // waited for. Only after the second wait does a missing second message mean that the mail was
    // sent once.
    ASSERT_TRUE(eventually([&] { return fs::exists(smtp->message(1)); }));
    ASSERT_TRUE(eventually([&] { return deliveries->deliveredJobs("Mail to Anna") == 1; }));
    EXPECT_EQ(contentOf(smtp->attachments(1) / "scan-1-page-1.jpg"), contentOf(page1));
    EXPECT_EQ(contentOf(smtp->attachments(1) / "scan-1-page-2.jpg"), contentOf(page2));
    // The envelope holds bare addresses, so the display names in the sender and the second
    // recipient must be dropped there. The subject shows both fields filled in and its non-ASCII
    // characters intact.
    EXPECT_EQ(contentOf(smtp->envelope(1)),
              "scans@example.org\nanna@example.org\narchive@example.org\n"
              "Scan 1 from Fujitsu fi-7160 – Büro\n");
    EXPECT_FALSE(fs::exists(smtp->message(2)));
    // Searching for the first part alone also finds a password cut off at its space.
    EXPECT_EQ(logged("p4ss").size(), 0u);
    reportFigure("mail (2 pages, 0.5 MB)");
}

TEST(PrepareDestinationTest, RefusesSettingsThatCannotWork) {
    const fs::path folder =
        fs::temp_directory_path() / ("norvane-prepare-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path secret = folder / "secret";
    std::ofstream(secret) << "x\n";
    ::chmod(secret.c_str(), 0600);
    const fs::path plainFile = folder / "plain";
    std::ofstream(plainFile) << "x\n";
    ::chmod(plainFile.c_str(), 0644);

    Destination folderKind;
    folderKind.name = "Folder";
    folderKind.path = "/srv/scans";
    Destination paperless;
    paperless.name = "Paperless";
    paperless.kind = DestinationKind::Paperless;
    paperless.url = "http://paperless:8000";
    paperless.tokenFile = secret;
    Destination mail;
    mail.name = "Mail";
    mail.kind = DestinationKind::Mail;
    mail.server = "mail.example.org";
    mail.from = "scans@example.org";
    mail.to = {"anna@example.org"};
    Destination command;
    command.name = "Command";
    command.kind = DestinationKind::Command;
    command.command = {"/bin/true"};
    // The unchanged settings must be accepted first. Otherwise a refusal below could come from the
    // base settings and not from the one change under test.
    for (const Destination& good : {folderKind, paperless, mail, command}) {
        EXPECT_NO_THROW(prepareDestination(good)) << good.name;
    }

    struct Case {
        Destination destination;
        const char* reason;
    };
    std::vector<Case> cases;
    // Takes the destination by value, so a change applies to its own copy and the base settings
    // stay valid for the next case.
    const auto with = [&](Destination destination, auto change, const char* reason) {
        change(destination);
        cases.push_back({destination, reason});
    };
    with(
        folderKind, [](Destination& d) { d.path = "scans"; }, "absolute");
    // This pattern would place files outside the destination's folder.
    with(
        folderKind, [](Destination& d) { d.namePattern = "../{n}"; }, "name pattern");
    with(
        folderKind, [](Destination& d) { d.spoolLimitBytes = 0; }, "spool limit");
    with(
        folderKind, [](Destination& d) { d.name = "bad\nname"; }, "name");
    with(
        paperless, [](Destination& d) { d.url = "file:///etc/passwd"; }, "url");
    with(
        paperless, [&](Destination& d) { d.tokenFile = folder / "missing"; }, "cannot be read");
    with(
        paperless, [&](Destination& d) { d.tokenFile = plainFile; }, "read by others");
    with(
        mail, [](Destination& d) { d.from = "scans"; }, "sender");
    // A line break inside an address would start a new header line in the mail, here a Bcc.
    with(
        mail, [](Destination& d) { d.to = {"anna@example.org\r\nBcc: x@y.z"}; }, "recipient");
    with(
        mail, [](Destination& d) { d.to.clear(); }, "no recipient");
    // The port has to be numeric to its end; reading 25 and ignoring the x is not enough.
    with(
        mail, [](Destination& d) { d.server = "mail.example.org:25x"; }, "server");
    with(
        mail, [&](Destination& d) { d.passwordFile = secret; }, "no login");
    with(
        mail, [](Destination& d) { d.subject = "Scan {unknown}"; }, "unknown field");
    // A bare program name is refused rather than looked up in PATH.
    with(
        command, [](Destination& d) { d.command = {"true"}; }, "absolute path");
    // The file exists and its path is absolute, but mode 0644 has no execute permission.
    with(
        command, [&](Destination& d) { d.command = {plainFile.string()}; }, "cannot be run");
    with(
        command, [](Destination& d) { d.timeLimit = {}; }, "time limit");
    for (const Case& c : cases) {
        try {
            prepareDestination(c.destination);
            ADD_FAILURE() << "taken: " << c.reason;
        } catch (const DestinationError& error) {
            // Matching part of the message shows that the setting was refused for the intended
            // reason. An exception of another type is not caught here and fails the test.
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
    }
    // Removed only now, because the cases above still refer to the files in it.
    fs::remove_all(folder);
}

}  // namespace
}  // namespace norvane::server::delivery
