// The document stage on generated pages, beside the targets it was built for: a 10-page batch
// through two OCR workers (pages a minute, processor time a page, each worker's peak memory and
// threads), the time from the last page to its text at 30 pages a minute, the same feeder job
// through the real server as a Norvane client gets it (pages a minute, and the time from the
// last page to the finished PDF, at full speed and at 30 pages a minute), word accuracy page by
// page, the text layer's bytes, straightening error and time, the blank rule's verdicts and time,
// and the crop of a sheet on a dark backing. Run by hand on two cores:
//
//   taskset -c 0,1 build/bin/documents_bench [--worker PROGRAM] [--skip-paced] [--server-only]
//
// PROGRAM is the server program the workers are started from (build/bin/NorvaneProSRV beside
// this benchmark unless given); the server itself is always the one beside this benchmark.
// --server-only runs the job through the server alone.

#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/protocol/scan_job_header.h"
#include "common/wire.h"
#include "server/documents/document_stage.h"
#include "server/documents/ocr_languages.h"
#include "server/documents/paper_crop.h"
#include "server/documents/straighten.h"
#include "server/documents/text_layer.h"
#include "server/imaging/blank_rule.h"
#include "tests/fakes/fake_sane_backend.h"
#include "tests/server/documents/generated_pages.h"
#include "tests/server/e2e/document_feeder.h"
#include "tests/server/e2e/server_process.h"
#include "tests/server/imaging/external_tool.h"
#include "tests/server/scanjob/scan_job_client.h"

namespace {

using namespace norvane::server;
using namespace norvane::testing;
using norvane::WireChannel;
namespace protocol = norvane::protocol;
using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Processor time of a process in seconds (user and system), from /proc.
double processorSeconds(pid_t process) {
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The second field of the stat line is the program's name in parentheses, which may itself
    // hold spaces and parentheses. Counting fields is reliable only after the last closing one. A
    // process that has gone gives an empty text, and so zero seconds.
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos) {
        return 0;
    }
    // Two characters on, past the parenthesis and the space, the next word is field 3. That is why
    // the count below starts at 3 to reach user time at 14 and system time at 15.
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    double user = 0;
    double system = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) {
            user = std::stod(field);
        } else if (i == 15) {
            system = std::stod(field);
            break;
        }
    }
    // The kernel reports clock ticks: with 100 ticks a second, 230 user and 20 system ticks make
    // 2.5 s. Differences shorter than a tick are lost.
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Gives the first word after the field's name, so a line such as "VmHWM:   81234 kB" yields
// "81234" without its unit. The colon is part of the match, so a longer name with the same start
// is not taken. A process that has gone, or a field that is not there, gives "?".
std::string statusField(pid_t process, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(name + ":")) {
            std::istringstream value(line.substr(name.size() + 1));
            std::string first;
            value >> first;
            return first;
        }
    }
    return "?";
}

double ownProcessorSeconds() {
    return processorSeconds(::getpid());
}

PageRecipe letter(Script script, unsigned seed) {
    PageRecipe recipe;
    recipe.script = script;
    recipe.seed = seed;
    return recipe;
}

// Owns the picture together with the words drawn on it, which accuracy is measured against. The
// language is handed to the recogniser in the accuracy section; the batch and server sections do
// not read it.
struct NamedPage {
    std::string name;
    GeneratedPage page;
    std::string language;
};

// The pages of a feeder job: letters in both languages, one in colour, one turned.
std::vector<NamedPage> batchPages() {
    std::vector<NamedPage> pages;
    // Even indexes are English and odd ones Russian, with seeds 1 to 10. So the colour page is the
    // fifth, an English one, and the turned page is the eighth, a Russian one.
    for (int i = 0; i < 10; ++i) {
        PageRecipe recipe = letter(i % 2 == 0 ? Script::Latin : Script::Cyrillic, i + 1);
        recipe.colour = i == 4;
        recipe.turnedDegrees = i == 7 ? 2 : 0;
        pages.push_back(
            {"batch " + std::to_string(i + 1), letterPage(recipe), i % 2 == 0 ? "eng" : "rus"});
    }
    return pages;
}

std::vector<NamedPage> accuracyPages() {
    std::vector<NamedPage> pages;
    // Takes the language from the recipe's script, so that the two cannot disagree. The pages that
    // are not letters are pushed by hand below with their language spelled out.
    const auto add = [&](const std::string& name, const PageRecipe& recipe) {
        pages.push_back({name, letterPage(recipe), recipe.script == Script::Latin ? "eng" : "rus"});
    };
    add("English letter, serif", letter(Script::Latin, 1));
    add("Russian letter, serif", letter(Script::Cyrillic, 2));
    PageRecipe sans = letter(Script::Latin, 3);
    sans.sans = true;
    add("English letter, sans", sans);
    PageRecipe russianSans = letter(Script::Cyrillic, 4);
    russianSans.sans = true;
    add("Russian letter, sans", russianSans);
    PageRecipe dense = letter(Script::Latin, 5);
    dense.pointSize = 8;
    dense.words = 900;
    add("English dense, 8 pt", dense);
    PageRecipe at200 = letter(Script::Latin, 6);
    at200.dpi = 200;
    add("English at 200 dpi", at200);
    PageRecipe at150 = letter(Script::Cyrillic, 7);
    at150.dpi = 150;
    add("Russian at 150 dpi", at150);
    PageRecipe turned = letter(Script::Latin, 8);
    turned.turnedDegrees = 5;
    add("English turned 5 degrees", turned);
    PageRecipe colour = letter(Script::Cyrillic, 9);
    colour.colour = true;
    add("Russian in colour", colour);
    pages.push_back({"one line", nearlyEmptyPage(NearlyEmptyKind::OneLine), "eng"});
    pages.push_back({"page footer only", nearlyEmptyPage(NearlyEmptyKind::PageFooter), "eng"});
    add("English, 1 bit", letter(Script::Latin, 10));
    // Replaces the picture of the page just added, so it has to follow that add directly. The
    // conversion is finished before reset frees the gray picture it reads from.
    pages.back().page.image.reset(pixConvertTo1(pages.back().page.image.get(), 128));
    return pages;
}

DocumentStageSettings stageSettings() {
    DocumentStageSettings settings;
    settings.languages = installedOcrLanguages(ocrDataFolder());
    settings.scriptDetection = scriptDetectionInstalled(ocrDataFolder());
    return settings;
}

PageTreatment documentTreatment() {
    PageTreatment treatment;
    treatment.straighten = true;
    treatment.orient = true;
    treatment.searchable = true;
    return treatment;
}

// The accuracy starts at 1 and is lowered page by page with std::min, so it ends as that of the
// worst page and not as a mean.
struct BatchFigures {
    double seconds = 0;
    double workerProcessor = 0;
    double ownProcessor = 0;
    double worstAccuracy = 1;
};

// The pages submitted as a feeder delivers them (`every` apart, all at once for zero), the time
// until the last result and the processor time of the workers and of this process.
BatchFigures runBatch(DocumentStage& stage, const std::vector<NamedPage>& pages,
                      std::chrono::milliseconds every, double* lastPageToText = nullptr) {
    BatchFigures figures;
    // Processor time in /proc counts from a process's start, so a batch's share is the difference
    // between two readings. A worker without a process yet counts from zero, which charges its
    // start-up to the first batch. The list is matched by position with the one read at the end.
    std::vector<double> workersBefore;
    for (const pid_t worker : stage.workerProcesses()) {
        workersBefore.push_back(worker > 0 ? processorSeconds(worker) : 0);
    }
    const double ownBefore = ownProcessorSeconds();
    const auto start = Clock::now();
    std::vector<std::future<TreatedPage>> results;
    Clock::time_point lastSubmitted;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i > 0 && every.count() > 0) {
            // Waits for a point counted from the start and not for a pause after the previous
            // page, so time spent submitting does not add up. At 2000 ms the tenth page is
            // submitted 18 s after the first.
            std::this_thread::sleep_until(start + every * static_cast<int>(i));
        }
        lastSubmitted = Clock::now();
        // The clone is another reference to the same pixels, not a copy, so submitting costs no
        // copying and the caller's pages can serve the next batch too.
        results.push_back(
            stage.submit(PixPtr(pixClone(pages[i].page.image.get())), documentTreatment()));
    }
    // Results are collected in the order of submission, whichever worker finishes first. That
    // keeps index i pointing at the page whose words are compared, and the loop ends once the
    // slowest page is done.
    for (std::size_t i = 0; i < results.size(); ++i) {
        const TreatedPage treated = results[i].get();
        figures.worstAccuracy =
            std::min(figures.worstAccuracy, wordAccuracy(pages[i].page.words, treated.words));
        for (const std::string& note : treated.notes) {
            std::printf("  page %zu: %s\n", i + 1, note.c_str());
        }
    }
    figures.seconds = millisecondsSince(start) / 1000;
    // Measured once all results are in, so an earlier page that is still being worked on when the
    // last one arrives counts here too.
    if (lastPageToText != nullptr) {
        *lastPageToText = millisecondsSince(lastSubmitted) / 1000;
    }
    // The process ids are read again because workers may have started during the batch.
    const std::vector<pid_t> workers = stage.workerProcesses();
    for (std::size_t i = 0; i < workers.size(); ++i) {
        if (workers[i] > 0) {
            figures.workerProcessor += processorSeconds(workers[i]) - workersBefore[i];
        }
    }
    // This covers the whole process, so the accuracy comparison and the printing of notes above
    // are part of the figure shown as the server's.
    figures.ownProcessor = ownProcessorSeconds() - ownBefore;
    return figures;
}

void batchSection(const std::vector<std::string>& command, bool paced) {
    std::printf(
        "\n10-page feeder job (English and Russian letters of about 350 words, one in "
        "colour, one turned 2 degrees), straightened, turned upright and recognised in "
        "the language script detection picks, two workers:\n");
    const std::vector<NamedPage> pages = batchPages();
    DocumentStage stage(command, stageSettings());
    // Both batches go through the same stage, and their order matters: the first pays for starting
    // the workers and the second finds them running. Passing no interval submits the pages all at
    // once.
    const BatchFigures cold = runBatch(stage, pages, {});
    const BatchFigures warm = runBatch(stage, pages, {});
    for (const auto& [name, figures] : {std::pair{"first job (workers start)", cold},
                                        std::pair{"next job (workers running)", warm}}) {
        // The rate is 60 times the pages over the seconds from the first submission to the last
        // result: ten pages in 12 s make 50 pages a minute.
        std::printf(
            "  %-28s %6.1f pages a minute (target at least 50); %.2f s of processor "
            "a page in the workers, %.3f s in the server; worst page %.1f %% of words\n",
            name, 60 * pages.size() / figures.seconds,
            figures.workerProcessor / static_cast<double>(pages.size()),
            figures.ownProcessor / static_cast<double>(pages.size()), 100 * figures.worstAccuracy);
    }
    // On a shared machine the cores are not the benchmark's alone; what its processor time
    // allows tells the stage's own cost.
    std::printf(
        "  the processor time allows %.1f pages a minute on two cores of its own\n",
        2 * 60 * static_cast<double>(pages.size()) / (warm.workerProcessor + warm.ownProcessor));
    const std::vector<pid_t> workers = stage.workerProcesses();
    for (std::size_t i = 0; i < workers.size(); ++i) {
        // The last process in the list is labelled as the detection worker and those before it as
        // recognition workers. VmHWM is the highest resident memory since the process started, so
        // it covers both batches, the colour page included.
        std::printf(
            "  %s worker %d: peak memory %s kB (target at most 100 MB gray, 150 MB "
            "colour), %s thread(s) (target 1)\n",
            i + 1 < workers.size() ? "recognition" : "detection", workers[i],
            statusField(workers[i], "VmHWM").c_str(), statusField(workers[i], "Threads").c_str());
    }
    if (paced) {
        double lastPageToText = 0;
        // One page each 2000 ms is 30 pages a minute. The batch figures are dropped: at this pace
        // they would mostly measure the waiting between pages.
        runBatch(stage, pages, std::chrono::milliseconds(2000), &lastPageToText);
        std::printf(
            "  at 30 pages a minute: last page's text %.2f s after the page came "
            "(target: the PDF at most 1.5 s after the last page)\n",
            lastPageToText);
    }
}

// The page counts stay zero when the server sends no file, while the times are still filled in.
struct ServerJob {
    double pagesPerMinute = 0;
    double lastPageToDocument = 0;
    int pages = 0;
    int pagesWithText = 0;
};

// A Norvane feeder document of `scanner` as its client sees it: the page numbers come after each
// page is scanned, the document end marker once the PDF is finished, then the file.
ServerJob serverJob(const ServerProcess& server, const std::string& scanner,
                    const std::filesystem::path& received) {
    auto stream = server.connect();
    WireChannel wire(*stream);
    const auto start = Clock::now();
    wire.writeLine("Norvane");
    protocol::ScanJobHeader header = scanJobHeader("PDF", protocol::kFeederDocument, scanner);
    header.pixelType = kPixelGray;
    protocol::writeScanJobHeader(wire, header);
    Clock::time_point lastPage = start;
    int scanned = 0;
    // 65535 ends the run of page numbers, and the file follows on the same connection, so the
    // numbers must be read up to it before the transfer can be. The limit of 10 in the loop is the
    // length of the batch and has to change with it: number 11 would otherwise move the time of
    // the last page to the moment the feeder was found empty.
    for (std::int32_t number = wire.readInteger(); number != 65535; number = wire.readInteger()) {
        // The number after the last page is that of the acquisition that found the feeder empty.
        if (number <= 10) {
            lastPage = Clock::now();
            scanned = number;
        }
    }
    // Taken as the end marker arrives, before the file is read, so sending the PDF is not part of
    // either time.
    const auto finished = Clock::now();
    const auto bytes = readFileTransfer(wire);
    ServerJob job;
    job.pagesPerMinute = 60 * scanned / std::chrono::duration<double>(finished - start).count();
    job.lastPageToDocument = std::chrono::duration<double>(finished - lastPage).count();
    if (!bytes) {
        return job;
    }
    std::ofstream(received, std::ios::binary) << *bytes;
    const std::string info = runTool("pdfinfo", received).output;
    const auto at = info.find("Pages:");
    // Skips the six characters of "Pages:"; stoi passes over the blanks that follow. A report
    // without that line counts as no pages.
    job.pages = at == std::string::npos ? 0 : std::stoi(info.substr(at + 6));
    for (int page = 1; page <= job.pages; ++page) {
        // Asks for one page at a time, with the same number as first and last page, so that a page
        // without its text shows up by its number.
        const std::string text =
            runCommand("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) +
                       " '" + received.string() + "' - | wc -w")
                .output;
        const int words = std::atoi(text.c_str());
        // The letters have about 350 words, so more than 100 tells a page with its text layer from
        // one without, and leaves room for misread words. This is a check of presence, not of
        // accuracy.
        if (words > 100) {
            ++job.pagesWithText;
        } else {
            std::printf("  page %d of the document has %d words\n", page, words);
        }
    }
    return job;
}

void serverSection(bool paced) {
    std::printf(
        "\nThe same 10 pages as a Norvane feeder document (PDF, gray, 300 dpi) of a scanner "
        "set searchable, through the server on the scriptable SANE backend; the time from the "
        "last page scanned to the finished PDF (target at most 1.5 s at 30 pages a minute):\n");
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("norvane-documents-bench-" + std::to_string(::getpid()));
    // These are borrowed pointers; the vector of pages below owns the pictures and must stay alive
    // until they are written.
    std::vector<PIX*> images;
    const std::vector<NamedPage> pages = batchPages();
    for (const NamedPage& page : pages) {
        images.push_back(page.page.image.get());
    }
    // Comes before the two files written into the same folder: an ofstream does not make missing
    // folders, and nothing else in this section makes this one.
    writeFeederPages(folder / "pages", images);
    // The first line, ahead of the section, makes recognition the general setting; the section
    // adds straightening and turning upright for one scanner. The other scanner therefore shows
    // the cost of recognition alone.
    std::ofstream(folder / "norvane-server.conf")
        << "searchable = yes\n[scanner fakescan:treated]\nstraighten = yes\norient = yes\n";
    struct Pace {
        const char* name;
        int startDelay;
    };
    std::vector<Pace> paces = {{"at the feeder's full speed", 0}};
    if (paced) {
        paces.push_back({"at 30 pages a minute", 2000});
    }
    for (const Pace& pace : paces) {
        // Written anew for each pace over the previous profile, and closed before the backend
        // below is given its path. The delay is in milliseconds.
        std::ofstream(folder / "feeder.profile")
            << feederProfile(folder / "pages", {"searchable", "treated"},
                             static_cast<int>(pages.size()), pace.startDelay);
        const FakeSaneBackend backend(folder / "feeder.profile");
        // Each pace gets a server of its own, started after the backend and stopped before it, as
        // locals are destroyed in reverse order.
        const ServerProcess server(
            ServerProcess::Options{},
            {"--config", (folder / "norvane-server.conf").string(), "--escl-port", "0"});
        for (const auto& [scanner, treatment] :
             {std::pair{"fakescan:searchable", "recognised"},
              std::pair{"fakescan:treated", "straightened, upright, recognised"}}) {
            // The jobs of both scanners go to the same server, so "first job" means the first of
            // this scanner: for the second scanner the server has already done two jobs.
            for (const char* run : {"first job", "next job"}) {
                const ServerJob job = serverJob(server, scanner, folder / "received.pdf");
                std::printf(
                    "  %s, %s, %s: %5.1f pages a minute; finished PDF %.2f s after the last "
                    "page; %d pages, %d with their text\n",
                    pace.name, treatment, run, job.pagesPerMinute, job.lastPageToDocument,
                    job.pages, job.pagesWithText);
            }
        }
    }
    std::filesystem::remove_all(folder);
}

void accuracySection(const std::vector<std::string>& command) {
    std::printf(
        "\nWord accuracy in the page's own language, one worker (target at least 99 %% "
        "a page), processor time of the recognition (target at most 1.5 s for a "
        "350-word page), text layer's bytes (target at most 10 KB a page):\n");
    OcrWorker worker(command, {});
    const std::vector<std::string> installed = installedOcrLanguages(ocrDataFolder());
    for (const NamedPage& named : accuracyPages()) {
        // Another reference to the generated picture. If the page is straightened, this pointer
        // moves on to the new picture while the named page keeps its own.
        PixPtr page(pixClone(named.page.image.get()));
        // Straightening gives null when it leaves the page as it was, and the page then goes on
        // unchanged.
        if (PixPtr level = straighten(page.get())) {
            page = std::move(level);
        }
        // Runs ahead of the timed part, so its cost stays out of the recognition figure. The
        // answer is only printed: recognition is given the page's known language, so a wrong guess
        // here cannot lower the accuracy.
        const OcrAnswer script = worker.detectScript(scriptDetectionCopy(page.get()).get());
        // A "?" stands both for no script found and for a script that none of the installed
        // languages serves.
        const std::string detected =
            script.script ? languageForScript(script.script->script, installed).value_or("?") : "?";
        const double before = worker.process() > 0 ? processorSeconds(worker.process()) : 0;
        const auto start = Clock::now();
        const OcrAnswer answer = worker.recognise(page.get(), named.language);
        const double wall = millisecondsSince(start);
        const double processor = processorSeconds(worker.process()) - before;
        // The page's size in pixels and in points, 72 to the inch: 2480 pixels at 300 dpi make
        // 595.2 points. The horizontal resolution serves both directions, so it must be set and
        // equal to the vertical one.
        const TextLayerPage size{pixGetWidth(page.get()), pixGetHeight(page.get()),
                                 pixGetWidth(page.get()) * 72.0 / pixGetXRes(page.get()),
                                 pixGetHeight(page.get()) * 72.0 / pixGetXRes(page.get())};
        const auto layerStart = Clock::now();
        const std::string layer = textLayerContent(answer.words, size);
        const double layerTime = millisecondsSince(layerStart);
        std::printf(
            "  %-26s %4zu words  %6.1f %%  script says %-3s  %.2f s processor "
            "(%.2f s)  layer %5zu bytes in %.1f ms%s\n",
            named.name.c_str(), named.page.words.size(),
            100 * wordAccuracy(named.page.words, answer.words), detected.c_str(), processor,
            wall / 1000, layer.size(), layerTime,
            answer.served() ? "" : (" (" + answer.failure + ")").c_str());
    }
    std::size_t fontBytes = 0;
    for (const std::string& object : textLayerFontObjects(1)) {
        fontBytes += object.size();
    }
    std::printf("  the layer's font, once a document: %zu bytes\n", fontBytes);
}

void straightenSection() {
    std::printf(
        "\nStraightening English letters at 300 dpi (target: error at most 0.1 degree in "
        "at most 100 ms a page; an upright page never turned):\n");
    for (const double degrees : {-3.0, -2.0, -1.0, 0.0, 0.3, 0.7, 1.0, 2.0, 3.0, 5.0, 10.0, 15.0}) {
        // The same seed at each angle, so that the rows differ by the angle and not by the text.
        PageRecipe recipe = letter(Script::Latin, 3);
        recipe.turnedDegrees = degrees;
        const GeneratedPage page = letterPage(recipe);
        const auto findStart = Clock::now();
        // The angle is searched for by itself first, and then again inside straighten below. The
        // second time therefore covers the search and the turn together, and the two are not to be
        // added.
        const std::optional<double> found = findSkew(page.image.get());
        const double findTime = millisecondsSince(findStart);
        double turn = 0;
        const auto start = Clock::now();
        const PixPtr level = straighten(page.image.get(), &turn);
        const double time = millisecondsSince(start);
        // The angle found is the turn that would level the page, so its sign is opposite to that
        // of the page: a page turned 2 degrees with -1.95 found prints 1.950 and an error of
        // 0.050.
        std::printf(
            "  turned %6.2f: found %7.3f (error %.3f), angle in %4.1f ms, with the turn "
            "%5.1f ms%s\n",
            degrees, found ? -*found : 0.0, found ? std::abs(*found + degrees) : degrees, findTime,
            time, level ? "" : ", left as it was");
    }
}

void blankSection() {
    std::printf("\nBlank rule (connected marks of text size):\n");
    // Holds a function and not a picture, so a page is generated when its turn comes, outside the
    // timed part, and freed before the next one.
    struct Named {
        std::string name;
        std::function<GeneratedPage()> make;
    };
    const std::vector<Named> pages = {
        {"blank", [] { return blankPage(BlankKind::Plain); }},
        {"blank, scanner noise", [] { return blankPage(BlankKind::ScannerNoise); }},
        {"blank, punch holes", [] { return blankPage(BlankKind::PunchHoles); }},
        {"blank, show-through", [] { return blankPage(BlankKind::ShowThrough); }},
        {"one line", [] { return nearlyEmptyPage(NearlyEmptyKind::OneLine); }},
        {"page footer only", [] { return nearlyEmptyPage(NearlyEmptyKind::PageFooter); }},
        {"page number only", [] { return nearlyEmptyPage(NearlyEmptyKind::PageNumberWords); }},
        {"letter", [] { return letterPage({}); }},
        {"dense letter",
         [] {
             PageRecipe dense;
             dense.pointSize = 8;
             dense.words = 900;
             return letterPage(dense);
         }},
        {"picture", [] { return picturePage(); }},
        {"A5 on dark backing", [] { return sheetOnDarkBacking(); }},
    };
    for (const Named& named : pages) {
        const GeneratedPage page = named.make();
        const auto start = Clock::now();
        const BlankVerdict verdict = judgeBlank(page.image.get());
        const double time = millisecondsSince(start);
        std::printf("  %-22s %-9s in %4.1f ms (%s)\n", named.name.c_str(),
                    verdict.blank ? "blank" : "not blank", time, verdict.reason.c_str());
    }
}

void cropSection() {
    std::printf("\nCrop to the sheet (target: the A5 sheet on a dark backing within 2 px):\n");
    const GeneratedPage sheet = sheetOnDarkBacking();
    const auto start = Clock::now();
    const std::optional<PixelBox> found = findPaper(sheet.image.get());
    const double time = millisecondsSince(start);
    if (!found) {
        std::printf("  no sheet found\n");
        return;
    }
    // The largest distance over the four edges, in the order left, top, right, bottom. A box that
    // starts 2 px too far right and is 1 px too narrow has its right edge 1 px off, and the error
    // is 2.
    const int error =
        std::max({std::abs(found->left - sheet.paper.left), std::abs(found->top - sheet.paper.top),
                  std::abs(found->left + found->width - sheet.paper.left - sheet.paper.width),
                  std::abs(found->top + found->height - sheet.paper.top - sheet.paper.height)});
    std::printf("  sheet found within %d px in %.1f ms\n", error, time);
}

}  // namespace

int main(int argc, char* argv[]) {
    // Resolved from the running program and not from the current folder, so the benchmark can be
    // started from anywhere.
    std::filesystem::path program =
        std::filesystem::canonical("/proc/self/exe").parent_path() / "NorvaneProSRV";
    bool paced = true;
    bool serverOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Takes the next argument as its value and steps over it. As the last argument, without a
        // value, it falls through to the usage text and exit code 2.
        if (argument == "--worker" && i + 1 < argc) {
            program = argv[++i];
        } else if (argument == "--skip-paced") {
            paced = false;
        } else if (argument == "--server-only") {
            serverOnly = true;
        } else {
            std::fprintf(stderr, "usage: %s [--worker PROGRAM] [--skip-paced] [--server-only]\n",
                         argv[0]);
            return 2;
        }
    }
    cpu_set_t processors;
    // The set is cleared first, so if the call below fails the line prints 0 processors and not a
    // random number.
    CPU_ZERO(&processors);
    ::sched_getaffinity(0, sizeof processors, &processors);
    std::printf("Processors this benchmark may use: %d (run it under taskset -c 0,1)\n",
                CPU_COUNT(&processors));
    const std::vector<std::string> command =
        OcrWorker::workerCommand(program.string(), OcrWorkerLimits{});
    if (serverOnly) {
        serverSection(paced);
        return 0;
    }
    // Sections run one after another, and the stage of this one is local to it, so it is destroyed
    // before the server section starts its own work on the same cores.
    batchSection(command, paced);
    serverSection(paced);
    accuracySection(command);
    straightenSection();
    blankSection();
    cropSection();
    return 0;
}
