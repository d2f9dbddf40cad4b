#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/documents/ocr_engine.h"
#include "server/documents/ocr_worker_messages.h"
#include "server/documents/word_box.h"
#include "server/imaging/pix_ptr.h"

namespace norvane::server {

// Text recognition in processes of their own, one page at a time each.
//
// The recogniser is built with OpenMP, which reads its thread limit once, when the library is
// loaded: left alone, each page takes five threads and three times the processor time, and two
// workers on two cores run four times slower. Setting the limit in the server's main is too late
// (the library is loaded before main runs), so a worker is the server program started again with
// the limit in its environment. A process of its own also lets a worker have a memory limit and
// end alone when a page does not fit in it, without taking the server along.
inline constexpr std::string_view kOcrWorkerOption = "--ocr-worker";
inline constexpr std::string_view kMemoryLimitOption = "--memory-limit=";

// The worker program's side: `arguments` are those after kOcrWorkerOption (a memory limit in
// bytes, as kMemoryLimitOption followed by the number, is the only one). Serves requests from
// standard input until it ends: 0 then, 2 for wrong arguments, 3 when a page did not fit in the
// memory limit (the worker ends, since the recogniser may be left half-way).
int runOcrWorker(const std::vector<std::string_view>& arguments);

// The same on given descriptors and engine.
int serveOcrRequests(int in, int out, OcrEngine& engine);

struct OcrWorkerLimits {
    // The most memory the worker's data may take (its heap, the page and the recogniser's
    // tables); 0 for no limit.
    std::size_t memoryBytes = std::size_t{512} << 20;
    // The longest one page may take.
    std::chrono::milliseconds pageTime{60'000};
};

// A worker's answer. `failure` says why the page got no answer, for the job's report; empty when
// it was served.
struct OcrAnswer {
    std::string failure;
    PageWords words;
    std::optional<PageScript> script;

    bool served() const { return failure.empty(); }
};

// The server's side: one worker process, started on the first request and again after it ended,
// failed or took too long (the next request then finds a new one). Not for several threads at
// once: each of the server's recognition threads owns one (only stop() and process() may be
// called from others).
class OcrWorker {
  public:
    // `command`: the program and its arguments (the server program, kOcrWorkerOption and a
    // memory limit); OMP_THREAD_LIMIT=1 is added to the environment it starts with.
    OcrWorker(std::vector<std::string> command, OcrWorkerLimits limits);
    ~OcrWorker();
    OcrWorker(const OcrWorker&) = delete;
    OcrWorker& operator=(const OcrWorker&) = delete;

    // The command of the server program `program` run as a worker with `limits`.
    static std::vector<std::string> workerCommand(const std::string& program,
                                                  const OcrWorkerLimits& limits);

    // Orientation and script of `page` (any depth; recognised in 8-bit gray). Served without a
    // script when the page shows too little to tell.
    OcrAnswer detectScript(PIX* page);
    // The words of `page` in `language`.
    OcrAnswer recognise(PIX* page, const std::string& language);

    // Ends the worker and keeps it from starting again, so that a request under way ends at once
    // (unserved); for another thread, when the server stops.
    void stop();

    // The worker's process number; -1 while none runs. For benchmarks that read its figures.
    pid_t process() const;

  private:
    OcrAnswer exchange(PIX* page, OcrRequestKind kind, const std::string& language);
    bool start();
    void end();
    // Why the worker ended, once it has: reaps it.
    std::string endedBecause();
    // Waits for the worker to end and reaps it; its wait status, -1 when there was none.
    int reap();
    bool sendAll(const void* data, std::size_t size, std::chrono::steady_clock::time_point until);
    // The next line of the answer; nothing when the worker's output ended or time ran out.
    std::optional<std::string> readLine(std::chrono::steady_clock::time_point until,
                                        bool& timedOut);

    const std::vector<std::string> command_;
    const OcrWorkerLimits limits_;
    // The process and whether stop() was called; the rest belongs to the thread that uses the
    // worker.
    mutable std::mutex process_;
    pid_t worker_ = -1;
    bool stopped_ = false;
    int socket_ = -1;
    std::string received_;
};

}  // namespace norvane::server
