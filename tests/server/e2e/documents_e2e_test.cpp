#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <leptonica/allheaders.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/protocol/scan_job_header.h"
#include "common/wire.h"
#include "server/documents/straighten.h"
#include "tests/eventually.h"
#include "tests/fakes/fake_sane_backend.h"
#include "tests/free_port.h"
#include "tests/server/documents/generated_pages.h"
#include "tests/server/e2e/document_feeder.h"
#include "tests/server/e2e/server_process.h"
#include "tests/server/imaging/external_tool.h"
#include "tests/server/scanjob/scan_job_client.h"

// The document stage through the real server: known pages (generated, then served by the
// scriptable SANE backend from picture files, feeder page by feeder page) scanned by each front
// with the administrator's searchable, straighten, crop and orient settings.
namespace norvane::testing {
namespace {

namespace fs = std::filesystem;
using server::PixPtr;
using ::testing::Contains;
using ::testing::HasSubstr;

std::string pageText(const fs::path& pdf, int page) {
    return runCommand("pdftotext -enc UTF-8 -f " + std::to_string(page) + " -l " +
                      std::to_string(page) + " '" + pdf.string() + "' -")
        .output;
}

// The value of a JSON field of text, as the web page's routes give them.
std::string jsonField(const std::string& body, const std::string& name) {
    const std::string key = "\"" + name + "\":\"";
    const std::size_t at = body.find(key);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t start = at + key.size();
    return body.substr(start, body.find('"', start) - start);
}

// An eSCL job of the whole A4 surface from the feeder, gray at 300 dpi, in `format`; all pages
// in one file where `oneDocument` asks for it.
std::string feederJob(const std::string& format, bool oneDocument) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<scan:ScanSettings xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\" "
           "xmlns:pwg=\"http://www.pwg.org/schemas/2010/12/sm\"><pwg:Version>2.63</pwg:Version>"
           "<pwg:InputSource>Feeder</pwg:InputSource><scan:ColorMode>Grayscale8</scan:ColorMode>"
           "<pwg:DocumentFormat>" +
           format +
           "</pwg:DocumentFormat><scan:XResolution>300</scan:XResolution>"
           "<scan:YResolution>300</scan:YResolution>" +
           (oneDocument ? "<scan:ConcatIfPossible>true</scan:ConcatIfPossible>" : "") +
           "</scan:ScanSettings>";
}

int pdfPages(const fs::path& pdf) {
    const std::string info = runTool("pdfinfo", pdf).output;
    const auto at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

class DocumentsEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("norvane-documents-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "pages");
    }
    void TearDown() override {
        if (HasFailure() && server_) {
            std::string log;
            for (const std::string& entry : server_->logEntries()) {
                log += entry + "\n";
            }
            ADD_FAILURE() << "The server printed:\n"
                          << server_->standardError() << "\nIts activity log:\n"
                          << log;
        }
        server_.reset();
        fs::remove_all(folder_);
    }

    // The pages the feeder brings, in order.
    void feed(const std::vector<const GeneratedPage*>& pages) {
        std::vector<PIX*> images;
        for (const GeneratedPage* page : pages) {
            images.push_back(page->image.get());
        }
        writeFeederPages(folder_ / "pages", images);
        pageCount_ = static_cast<int>(pages.size());
    }

    // The server on the fed pages, with `settings` as its settings file (the activity log on),
    // and `environment` set while it starts.
    void start(const std::string& settings, const std::vector<std::string>& names,
               const std::vector<std::pair<std::string, std::string>>& environment = {}) {
        const fs::path profile = folder_ / "feeder.profile";
        std::ofstream(profile) << feederProfile(folder_ / "pages", names, pageCount_)
                               << profileMore_;
        const fs::path config = folder_ / "norvane-server.conf";
        std::ofstream(config) << "log = 1\n" << settings;
        FakeSaneBackend backend(profile);
        std::vector<std::pair<std::string, std::optional<std::string>>> saved;
        for (const auto& [name, value] : environment) {
            const char* old = std::getenv(name.c_str());
            saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        esclPort_ = freeLoopbackPort();
        std::vector<std::string> arguments{"--config", config.string(), "--escl-port",
                                           std::to_string(esclPort_), "--no-escl-tls"};
        if (!profileMore_.empty()) {
            // The buttons' polls are traced, so that a test can press once they run.
            arguments.emplace_back("--trace");
        }
        server_ = std::make_unique<ServerProcess>(ServerProcess::Options{}, arguments);
        http_ = std::make_unique<httplib::Client>("127.0.0.1", esclPort_);
        http_->set_read_timeout(60);
        for (const auto& [name, value] : saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

    // A feeder document of the Norvane protocol: the page numbers the client got, and the file
    // it received, stored as `name`.
    struct Received {
        std::vector<std::int32_t> numbers;
        std::optional<fs::path> file;
    };
    Received norvaneDocument(const std::string& scanner, const std::string& fileType,
                             const std::string& name, bool skipBlank = false) {
        auto stream = server_->connect();
        WireChannel wire(*stream);
        wire.writeLine("Norvane");
        protocol::ScanJobHeader header =
            scanJobHeader(fileType, protocol::kFeederDocument, scanner);
        header.pixelType = server::kPixelGray;
        header.skipBlank = skipBlank ? 1 : 0;
        protocol::writeScanJobHeader(wire, header);
        Received received;
        for (std::int32_t number = wire.readInteger(); number != 65535;
             number = wire.readInteger()) {
            received.numbers.push_back(number);
        }
        if (const auto bytes = readFileTransfer(wire)) {
            received.file = folder_ / name;
            std::ofstream(*received.file, std::ios::binary) << *bytes;
        }
        return received;
    }

    // A single image of the Norvane protocol, stored as `name`; nothing when no file came.
    std::optional<fs::path> norvaneImage(const std::string& scanner, const std::string& fileType,
                                         const std::string& name) {
        auto stream = server_->connect();
        WireChannel wire(*stream);
        wire.writeLine("Norvane");
        protocol::ScanJobHeader header = scanJobHeader(fileType, protocol::kSingleImage, scanner);
        header.pixelType = server::kPixelGray;
        protocol::writeScanJobHeader(wire, header);
        const auto bytes = readFileTransfer(wire);
        if (!bytes) {
            return std::nullopt;
        }
        std::ofstream(folder_ / name, std::ios::binary) << *bytes;
        return folder_ / name;
    }

    // The pages of an eSCL feeder job in `format` on the scanner served at `base`, each stored.
    std::vector<fs::path> esclPages(const std::string& base, const std::string& format,
                                    const std::string& extension, bool oneDocument = false) {
        int status = 0;
        std::string location;
        EXPECT_TRUE(eventually([&] {
            const auto created =
                http_->Post(base + "/ScanJobs", feederJob(format, oneDocument), "text/xml");
            status = created ? created->status : 0;
            location = created ? created->get_header_value("Location") : "";
            return status != 503 && status != 0;
        }));
        EXPECT_EQ(status, 201);
        std::vector<fs::path> pages;
        const std::string job = location.substr(location.find(base + "/ScanJobs/"));
        for (int page = 1;; ++page) {
            const auto next = http_->Get(job + "/NextDocument");
            if (!next || next->status != 200) {
                return pages;
            }
            pages.push_back(folder_ / ("escl-" + std::to_string(page) + extension));
            std::ofstream(pages.back(), std::ios::binary) << next->body;
        }
    }

    // A web scan with `fields` of the scanner `id` until it is over; its last progress.
    std::string webScan(const std::string& id, const std::string& fields) {
        const auto session = http_->Get("/api/session");
        const std::string cookie = session->get_header_value("Set-Cookie");
        webHeaders_ = {{"Cookie", cookie.substr(0, cookie.find(';'))},
                       {"X-Norvane-Token", jsonField(session->body, "token")}};
        int status = 0;
        EXPECT_TRUE(eventually([&] {
            const auto started =
                http_->Post("/api/scans", webHeaders_,
                            "scanner=" + id + "&purpose=new&mode=gray&resolution=300&" + fields,
                            "application/x-www-form-urlencoded");
            status = started ? started->status : 0;
            return status != 503 && status != 0;
        }));
        EXPECT_EQ(status, 202);
        std::string progress;
        EXPECT_TRUE(eventually(
            [&] {
                const auto reply = http_->Get("/api/scan", webHeaders_);
                progress = reply ? reply->body : "";
                return jsonField(progress, "state") != "scanning";
            },
            std::chrono::seconds(60)));
        return progress;
    }

    // The web session's document as PDF, stored as `name`.
    fs::path webDocument(const std::string& name) {
        std::string body;
        EXPECT_TRUE(eventually([&] {
            const auto reply = http_->Get("/api/document?format=pdf", webHeaders_);
            body = reply && reply->status == 200 ? reply->body : "";
            return !body.empty();
        }));
        std::ofstream(folder_ / name, std::ios::binary) << body;
        return folder_ / name;
    }

    // The images of a PDF's pages, as pdfimages takes them out.
    std::vector<PixPtr> pageImages(const fs::path& pdf) {
        const fs::path out = folder_ / (pdf.stem().string() + "-images");
        fs::create_directories(out);
        EXPECT_EQ(
            runCommand("pdfimages -all '" + pdf.string() + "' '" + (out / "page").string() + "'")
                .exitCode,
            0);
        std::vector<PixPtr> images;
        for (int i = 0;; ++i) {
            char file[32];
            std::snprintf(file, sizeof file, "page-%03d.jpg", i);
            if (!fs::exists(out / file)) {
                return images;
            }
            images.emplace_back(pixRead((out / file).c_str()));
        }
    }

    fs::path folder_;
    // Lines the profile's last device gets besides the feeder's (a button's sensor).
    std::string profileMore_;
    int pageCount_ = 0;
    std::uint16_t esclPort_ = 0;
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<httplib::Client> http_;
    httplib::Headers webHeaders_;
};

::testing::AssertionResult checksClean(const fs::path& pdf) {
    const auto check = runTool("qpdf --check", pdf);
    if (check.exitCode != 0) {
        return ::testing::AssertionFailure() << check.output;
    }
    return ::testing::AssertionSuccess();
}

// A Norvane feeder document of a scanner set searchable (here by the default at the top of the
// file) gets each page's text, while the same pages of a scanner set otherwise come without:
// the file passes a strict check, a reader finds each page's words, the images are the same
// bytes both ways, and the blank page left out on the way is in the activity log with why.
TEST_F(DocumentsEndToEnd, NorvaneDocumentsOfASearchableScannerCanBeSearched) {
    PageRecipe english;
    english.words = 120;
    PageRecipe russian = english;
    russian.script = Script::Cyrillic;
    const GeneratedPage first = letterPage(english);
    const GeneratedPage blank = blankPage(BlankKind::PunchHoles);
    const GeneratedPage second = letterPage(russian);
    feed({&first, &blank, &second});
    start("searchable = yes\n[scanner fakescan:plain]\nsearchable = no\n", {"searchable", "plain"});

    const Received searchable =
        norvaneDocument("fakescan:searchable", "PDF", "searchable.pdf", true);
    EXPECT_EQ(searchable.numbers, (std::vector<std::int32_t>{1, 2, 3}));
    ASSERT_TRUE(searchable.file);
    ASSERT_TRUE(checksClean(*searchable.file));
    EXPECT_EQ(pdfPages(*searchable.file), 2);
    EXPECT_THAT(pageText(*searchable.file, 1), HasSubstr("Dear Ms Harper,"));
    EXPECT_THAT(pageText(*searchable.file, 2), HasSubstr("Уважаемая Анна Сергеевна,"));
    EXPECT_THAT(server_->logEntries(),
                Contains(HasSubstr("Page 2 left out as blank: no marks of text size")));

    const Received plain = norvaneDocument("fakescan:plain", "PDF", "plain.pdf", true);
    ASSERT_TRUE(plain.file);
    EXPECT_EQ(pageText(*plain.file, 1).find("Harper"), std::string::npos);
    const std::vector<PixPtr> layered = pageImages(*searchable.file);
    const std::vector<PixPtr> images = pageImages(*plain.file);
    ASSERT_EQ(layered.size(), 2U);
    ASSERT_EQ(images.size(), 2U);
    for (std::size_t i = 0; i < images.size(); ++i) {
        l_int32 same = 0;
        pixEqual(layered[i].get(), images[i].get(), &same);
        EXPECT_EQ(same, 1) << "page " << i + 1;
    }
}

// Pages of a scanner set to straighten, crop and orient are stored as the stage gives them back,
// and recognised so: level, the sheet without its dark backing, upright, each page's words found
// where a reader looks; a single image of another format is straightened too.
TEST_F(DocumentsEndToEnd, NorvanePagesAreStraightenedCroppedAndTurnedUpright) {
    PageRecipe skewed;
    skewed.words = 150;
    skewed.turnedDegrees = 3;
    PageRecipe upsideDown;
    upsideDown.words = 150;
    upsideDown.script = Script::Cyrillic;
    upsideDown.quarterTurns = 2;
    const GeneratedPage turned = letterPage(skewed);
    const GeneratedPage reversed = letterPage(upsideDown);
    const GeneratedPage sheet = sheetOnDarkBacking();
    feed({&turned, &reversed, &sheet});
    start(
        "[scanner Fakevendor Docs treated]\n"
        "searchable = yes\nstraighten = yes\ncrop = yes\norient = yes\n",
        {"treated"});

    const Received document = norvaneDocument("fakescan:treated", "PDF", "treated.pdf");
    ASSERT_TRUE(document.file);
    ASSERT_TRUE(checksClean(*document.file));
    EXPECT_THAT(pageText(*document.file, 1), HasSubstr("Dear Ms Harper,"));
    EXPECT_THAT(pageText(*document.file, 2), HasSubstr("Уважаемая Анна Сергеевна,"));
    const std::vector<PixPtr> images = pageImages(*document.file);
    ASSERT_EQ(images.size(), 3U);
    const auto left = server::findSkew(images[0].get());
    EXPECT_TRUE(!left || std::abs(*left) < 0.1) << *left;
    EXPECT_NEAR(pixGetWidth(images[2].get()), sheet.paper.width, 3);
    EXPECT_NEAR(pixGetHeight(images[2].get()), sheet.paper.height, 3);

    const auto image = norvaneImage("fakescan:treated", "JPG", "level.jpg");
    ASSERT_TRUE(image);
    const PixPtr level(pixRead(image->c_str()));
    ASSERT_TRUE(level);
    const auto imageLeft = server::findSkew(level.get());
    EXPECT_TRUE(!imageLeft || std::abs(*imageLeft) < 0.1) << *imageLeft;
}

// Without recognition data, or without the data of the language the administrator chose, a
// searchable scanner's pages are kept without text, and the activity log says why: once for the
// document, or for each page by the number the client saw, past a page left out as blank.
TEST_F(DocumentsEndToEnd, PagesWithoutRecognitionAreKeptAndTheLogSaysWhy) {
    const GeneratedPage letter = letterPage({});
    const GeneratedPage blank = blankPage(BlankKind::Plain);
    feed({&letter, &blank, &letter});
    const fs::path none = folder_ / "no-data";
    const fs::path englishOnly = folder_ / "english-only";
    fs::create_directories(none);
    fs::create_directories(englishOnly);
    for (const char* data : {"eng.traineddata", "osd.traineddata"}) {
        fs::create_symlink(fs::path("/usr/share/tesseract-ocr/5/tessdata") / data,
                           englishOnly / data);
    }
    struct Case {
        fs::path data;
        std::string settings;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {none,
         "searchable = yes\n",
         {"Document: no text layer: no text recognition data is installed"}},
        {englishOnly,
         "searchable = yes\nlanguage = rus\n",
         {"Page 1: no text layer: the recognition data for rus is not installed",
          "Page 3: no text layer: the recognition data for rus is not installed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        start(c.settings, {"kept"}, {{"TESSDATA_PREFIX", c.data.string()}});
        const Received document = norvaneDocument("fakescan:kept", "PDF", "kept.pdf", true);
        ASSERT_TRUE(document.file);
        ASSERT_TRUE(checksClean(*document.file));
        EXPECT_EQ(pdfPages(*document.file), 2);
        EXPECT_EQ(pageImages(*document.file).size(), 2U);
        EXPECT_EQ(pageText(*document.file, 1).find("Harper"), std::string::npos);
        const std::vector<std::string> log = server_->logEntries();
        for (const std::string& note : c.notes) {
            EXPECT_THAT(log, Contains(note));
        }
        server_.reset();
        fs::remove_all(folder_ / "kept-images");
    }
}

// eSCL: a searchable scanner's PDF pages carry their text, its JPEG pages none but straightened
// as its settings say; another scanner's PDF pages are the images alone.
TEST_F(DocumentsEndToEnd, EsclPdfsOfASearchableScannerCanBeSearched) {
    PageRecipe skewed;
    skewed.words = 120;
    skewed.turnedDegrees = 3;
    PageRecipe russian;
    russian.words = 120;
    russian.script = Script::Cyrillic;
    const GeneratedPage first = letterPage(skewed);
    const GeneratedPage second = letterPage(russian);
    feed({&first, &second});
    start("[scanner fakescan:searchable]\nsearchable = yes\nstraighten = yes\n",
          {"searchable", "plain"});
    std::string base;
    std::string plainBase;
    ASSERT_TRUE(eventually([&] {
        const auto status = http_->Get("/api/scanners");
        return status && status->status == 200 &&
               status->body.find("fakescan:plain") != std::string::npos;
    }));
    // The devices' paths follow the order SANE lists them in.
    base = "/eSCL";
    plainBase = "/eSCL/2";

    const std::vector<fs::path> pdfs = esclPages(base, "application/pdf", ".pdf");
    ASSERT_EQ(pdfs.size(), 2U);
    for (const fs::path& pdf : pdfs) {
        EXPECT_TRUE(checksClean(pdf)) << pdf;
    }
    EXPECT_THAT(pageText(pdfs[0], 1), HasSubstr("Dear Ms Harper,"));
    EXPECT_THAT(pageText(pdfs[1], 1), HasSubstr("Уважаемая Анна Сергеевна,"));
    const std::vector<PixPtr> level = pageImages(pdfs[0]);
    ASSERT_EQ(level.size(), 1U);
    const auto left = server::findSkew(level[0].get());
    EXPECT_TRUE(!left || std::abs(*left) < 0.1) << *left;

    // A client that asks for one file of the feeder's pages gets them all searchable in it.
    const std::vector<fs::path> document = esclPages(base, "application/pdf", ".pdf", true);
    ASSERT_EQ(document.size(), 1U);
    EXPECT_TRUE(checksClean(document[0]));
    EXPECT_EQ(pdfPages(document[0]), 2);
    EXPECT_THAT(pageText(document[0], 1), HasSubstr("Dear Ms Harper,"));
    EXPECT_THAT(pageText(document[0], 2), HasSubstr("Уважаемая Анна Сергеевна,"));

    const std::vector<fs::path> jpegs = esclPages(base, "image/jpeg", ".jpg");
    ASSERT_EQ(jpegs.size(), 2U);
    const PixPtr jpeg(pixRead(jpegs[0].c_str()));
    ASSERT_TRUE(jpeg);
    const auto jpegLeft = server::findSkew(jpeg.get());
    EXPECT_TRUE(!jpegLeft || std::abs(*jpegLeft) < 0.1) << *jpegLeft;

    const std::vector<fs::path> plain = esclPages(plainBase, "application/pdf", ".pdf");
    ASSERT_EQ(plain.size(), 2U);
    EXPECT_EQ(pageText(plain[0], 1).find("Harper"), std::string::npos);
}

// The web page's choices: a feeder scan made searchable and straightened leaves out the blank
// sheet, says which and why in its progress and in the activity log, and the PDF taken away
// holds the two pages with their words; /api/scanners tells what the server offers.
TEST_F(DocumentsEndToEnd, WebScansAreSearchableAndTellTheSheetsLeftOut) {
    PageRecipe skewed;
    skewed.words = 120;
    skewed.turnedDegrees = -2;
    PageRecipe russian;
    russian.words = 120;
    russian.script = Script::Cyrillic;
    const GeneratedPage first = letterPage(skewed);
    const GeneratedPage blank = blankPage(BlankKind::ScannerNoise);
    const GeneratedPage second = letterPage(russian);
    feed({&first, &blank, &second});
    start("[scanner fakescan:web]\ncrop = yes\n", {"web"});
    std::string scanners;
    ASSERT_TRUE(eventually([&] {
        const auto reply = http_->Get("/api/scanners");
        scanners = reply && reply->status == 200 ? reply->body : "";
        return scanners.find("\"id\"") != std::string::npos;
    }));
    EXPECT_THAT(scanners, HasSubstr("\"documents\":{\"searchable\":true,\"straighten\":true,"
                                    "\"crop\":true,\"orient\":true,\"languages\":["));
    EXPECT_THAT(scanners, HasSubstr("\"documents\":{\"searchable\":false,\"straighten\":false,"
                                    "\"crop\":true,\"orient\":false,\"language\":\"auto\"}"));
    const std::string id = jsonField(scanners, "id");

    const std::string progress =
        webScan(id, "source=feeder&format=jpeg&searchable=1&straighten=1&skipBlank=1");
    EXPECT_EQ(jsonField(progress, "state"), "done") << progress;
    EXPECT_THAT(progress, HasSubstr("\"leftOut\":[{\"sheet\":2,\"reason\":\"no marks of text "
                                    "size"));
    EXPECT_THAT(progress, HasSubstr("\"searchable\":true"));
    EXPECT_THAT(server_->logEntries(), Contains(HasSubstr(", sheet 2 left out as blank: no marks "
                                                          "of text size")));
    const fs::path pdf = webDocument("web.pdf");
    ASSERT_TRUE(checksClean(pdf));
    EXPECT_EQ(pdfPages(pdf), 2);
    EXPECT_THAT(pageText(pdf, 1), HasSubstr("Dear Ms Harper,"));
    EXPECT_THAT(pageText(pdf, 2), HasSubstr("Уважаемая Анна Сергеевна,"));

    // What the server does not offer, or a choice it does not know, is refused with why.
    const auto refused = http_->Post(
        "/api/scans", webHeaders_,
        "scanner=" + id + "&purpose=new&source=feeder&mode=gray&resolution=300&language=deu",
        "application/x-www-form-urlencoded");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 409);
    EXPECT_THAT(refused->body, HasSubstr("language must be auto, eng, rus or eng+rus"));
}

// A button's scan passes through the document stage as every front's does: the PDF in its
// destination can be searched when its scanner is searchable, and when the destination asks for
// searchable PDFs of a scanner that is not.
TEST_F(DocumentsEndToEnd, AButtonsScanCanBeSearchedWhereTheScannerOrTheDestinationSaysSo) {
    struct Case {
        const char* scannerSection;
        const char* destinationKeys;
    };
    const Case cases[] = {
        {"[scanner fakescan:searchable]\nsearchable = yes\n", ""},
        {"", "searchable = yes\n"},
    };
    for (const Case& setting : cases) {
        SCOPED_TRACE(std::string(setting.scannerSection) + setting.destinationKeys);
        PageRecipe english;
        english.words = 120;
        const GeneratedPage page = letterPage(english);
        feed({&page});
        const fs::path press = folder_ / "press-scan";
        // The destination's counter goes on across the server's starts: a folder a case.
        const fs::path out = folder_ / ("out-" + std::to_string(&setting - cases));
        fs::create_directories(out);
        profileMore_ = "sensor|scan|bool|" + press.string() + "|latched\n";
        start(std::string(setting.scannerSection) + "[destination Folder]\nkind = folder\npath = " +
                  out.string() + "\nname = scan-{n}\n" + setting.destinationKeys +
                  "[button Scan]\nscanner = fakescan:searchable\nsensor = scan\n"
                  "destination = Folder\nsource = feeder\nmode = gray\n",
              {"searchable"});
        // A press latched before the first poll would be told as one made while the scanner was
        // busy.
        ASSERT_TRUE(eventually([&] {
            return server_->standardError().find("(taken by a button poll of ") !=
                   std::string::npos;
        }));
        std::ofstream(press.string() + ".new") << "1\n";
        fs::rename(press.string() + ".new", press);

        fs::path scanned;
        ASSERT_TRUE(eventually(
            [&] {
                // A file is written under a dot-name and renamed when it is whole.
                for (const auto& entry : fs::directory_iterator(out)) {
                    if (!entry.path().filename().string().starts_with(".")) {
                        scanned = entry.path();
                    }
                }
                return scanned.extension() == ".pdf";
            },
            std::chrono::minutes(1)));
        EXPECT_EQ(pdfPages(scanned), 1);
        EXPECT_THAT(pageText(scanned, 1), HasSubstr("Dear Ms Harper,"));
        server_.reset();
        fs::remove(press);
    }
}

}  // namespace
}  // namespace norvane::testing
