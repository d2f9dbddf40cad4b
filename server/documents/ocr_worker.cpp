/*
 * Recognises pages in a child process, so that its memory limit and its end do not touch the
 * server. OcrWorker starts the child for the first page, sends a head, the language and rows of
 * gray pixels, and reads lines until the closing one; runOcrWorker and serveOcrRequests are the
 * child's side and take one request at a time in that same order. A failure the child survives
 * comes back as a line and the child is kept; after a broken exchange it is reaped and the next
 * page starts another. stop() may come from another thread, so worker_ and stopped_ are used only
 * under process_.
 */
#include "server/documents/ocr_worker.h"

#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "server/documents/ocr_languages.h"

extern char** environ;

namespace norvane::server {

namespace {

using Clock = std::chrono::steady_clock;

// With the "=", so that a variable whose name merely begins the same way is left in the
// environment.
constexpr std::string_view kThreadLimit = "OMP_THREAD_LIMIT=";
constexpr int kExitWrongArguments = 2;
// endedBecause() recognises this status, so the worker must not end with it for another reason.
constexpr int kExitOutOfMemory = 3;
// Larger pages are refused before a byte of them is read: no scanner makes them.
constexpr std::int64_t kMostPixels = std::int64_t{1} << 30;

// Leptonica reports an image it could not allocate only with a message and a null image, which
// the recogniser goes on with as if the page were empty: a page too large for the memory limit
// would be answered as a page without words. Images are allocated here, so that it is known.
bool imageAllocationFailed = false;

void* allocateImage(std::size_t size) {
    void* data = std::malloc(size);
    if (data == nullptr) {
        imageAllocationFailed = true;
    }
    return data;
}

// Leptonica keeps 8-bit pixels in 32-bit words, the first pixel in the most significant byte.
void packRow(const l_uint32* line, std::int32_t width, std::uint8_t* out) {
    for (std::int32_t x = 0; x < width; ++x) {
        out[x] = static_cast<std::uint8_t>(GET_DATA_BYTE(line, x));
    }
}

// The inverse of packRow. Rows travel as one byte per pixel without Leptonica's padding: a row 5
// pixels wide fills two words (8 bytes) in memory but 5 bytes on the socket.
void unpackRow(const std::uint8_t* in, std::int32_t width, l_uint32* line) {
    for (std::int32_t x = 0; x < width; ++x) {
        SET_DATA_BYTE(line, x, in[x]);
    }
}

// A stream may deliver less than was asked for, hence the loop. False means that the input ended
// or failed before `size` bytes came; a size of 0, as for an empty language, succeeds without
// reading.
bool readAll(int in, void* data, std::size_t size) {
    auto* at = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t got = ::read(in, at, size);
        if (got > 0) {
            at += got;
            size -= static_cast<std::size_t>(got);
        } else if (got == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

// The worker's output: a socket from the server, a pipe from a test. A server that went away ends
// the worker through the failed write (SIGPIPE is ignored, as in the server).
bool writeAll(int out, std::string_view text) {
    while (!text.empty()) {
        const ssize_t sent = ::write(out, text.data(), text.size());
        if (sent > 0) {
            text.remove_prefix(static_cast<std::size_t>(sent));
        } else if (sent < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

// The page of a request, read after its head; null when the input ended first.
PixPtr readPage(int in, const OcrRequestHead& head) {
    PixPtr page(pixCreate(head.width, head.height, 8));
    // Thrown rather than returned as null, which means ended input here: the caller answers the
    // two differently.
    if (!page) {
        throw std::bad_alloc();
    }
    pixSetResolution(page.get(), head.dpi, head.dpi);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(head.width));
    l_uint32* data = pixGetData(page.get());
    const l_int32 wordsPerLine = pixGetWpl(page.get());
    for (std::int32_t y = 0; y < head.height; ++y) {
        if (!readAll(in, row.data(), row.size())) {
            return nullptr;
        }
        unpackRow(row.data(), head.width, data + static_cast<std::ptrdiff_t>(y) * wordsPerLine);
    }
    return page;
}

// The reply is put together whole before any of it is written, so an exception midway leaves no
// half answer on the socket. A page without words, or without a script found, is answered by the
// closing line alone.
std::string answer(OcrEngine& engine, PIX* page, const OcrRequestHead& head,
                   const std::string& language) {
    std::string text;
    if (head.kind == OcrRequestKind::DetectScript) {
        if (const auto script = engine.detectScript(page)) {
            text += scriptLine(*script) + "\n";
        }
    } else {
        for (const WordBox& word : engine.recognise(page, language)) {
            text += wordLine(word) + "\n";
        }
    }
    return text + std::string(kAnswerDone) + "\n";
}

// Checked before the head's sizes are used to allocate or read anything. The area is multiplied in
// 64 bits: 30000 x 30000 (900 million) passes, 40000 x 40000 (1600 million) exceeds 2^30 and is
// refused. A dpi of 0 passes, as an image may have no resolution set.
bool validHead(const OcrRequestHead& head) {
    return head.magic == OcrRequestHead::kMagic &&
           (head.kind == OcrRequestKind::DetectScript || head.kind == OcrRequestKind::Recognise) &&
           head.width > 0 && head.height > 0 &&
           std::int64_t{head.width} * head.height <= kMostPixels && head.dpi >= 0 &&
           head.languageBytes <= kMaxLanguageBytes;
}

// 0 leaves the process without a limit of its own. Otherwise the soft and hard limits are both
// set, so an unprivileged worker cannot raise it again.
void limitMemory(std::size_t bytes) {
    if (bytes == 0) {
        return;
    }
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_DATA, &limit);
}

// The pointers returned lead into `storage`, which must outlive their use and stay unchanged. An
// inherited thread limit is left out, so that the worker sees just the one added here.
std::vector<char*> environmentWithThreadLimit(std::vector<std::string>& storage) {
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (!std::string_view(*variable).starts_with(kThreadLimit)) {
            storage.emplace_back(*variable);
        }
    }
    storage.push_back(std::string(kThreadLimit) + "1");
    // Collected only once `storage` is complete: growing it moves the strings, and short ones keep
    // their characters inside the string object.
    std::vector<char*> pointers;
    for (std::string& variable : storage) {
        pointers.push_back(variable.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

// Returns the worker's exit status: 0 when the input ended or the reply could not be written,
// otherwise the status for a head not understood or for memory run out. After a bad head there is
// no telling where the next request begins, so the worker does not go on.
int serveOcrRequests(int in, int out, OcrEngine& engine) {
    for (;;) {
        OcrRequestHead head;
        if (!readAll(in, &head, sizeof head)) {
            return 0;
        }
        if (!validHead(head)) {
            writeAll(out, std::string(kAnswerFailed) + "request not understood\n");
            return kExitWrongArguments;
        }
        std::string language(head.languageBytes, '\0');
        if (!readAll(in, language.data(), language.size())) {
            return 0;
        }
        std::string reply;
        // Cleared for each request and looked at after the answer, because the library may swallow
        // the failed allocation and return normally.
        imageAllocationFailed = false;
        try {
            const PixPtr page = readPage(in, head);
            if (!page) {
                return 0;
            }
            reply = answer(engine, page.get(), head, language);
            if (imageAllocationFailed) {
                throw std::bad_alloc();
            }
        } catch (const std::bad_alloc&) {
            writeAll(out, std::string(kAnswerFailed) + std::string(kFailedMemory) + "\n");
            // The worker ends here, since rows of the page may still be unread and would be taken
            // for the next head.
            return kExitOutOfMemory;
        } catch (const std::exception& error) {
            // By now the page has been read whole, so the next request starts at the right byte
            // and the worker can go on, for instance after a language whose data could not be
            // loaded.
            reply = std::string(kAnswerFailed) + error.what() + "\n";
        }
        if (!writeAll(out, reply)) {
            return 0;
        }
    }
}

int runOcrWorker(const std::vector<std::string_view>& arguments) {
    std::size_t memoryBytes = 0;
    for (const std::string_view argument : arguments) {
        if (!argument.starts_with(kMemoryLimitOption)) {
            return kExitWrongArguments;
        }
        const std::string_view number = argument.substr(kMemoryLimitOption.size());
        const auto [end, error] =
            std::from_chars(number.data(), number.data() + number.size(), memoryBytes);
        // The whole rest of the argument must be a number: "12x" stops at the "x" and is refused.
        if (error != std::errc() || end != number.data() + number.size()) {
            return kExitWrongArguments;
        }
    }
    // The limit and the allocator come before the engine, so that its data counts towards the
    // limit and every image is allocated and freed by the same pair of functions.
    limitMemory(memoryBytes);
    setPixMemoryManager(allocateImage, std::free);
    std::signal(SIGPIPE, SIG_IGN);
    OcrEngine engine(ocrDataFolder());
    return serveOcrRequests(STDIN_FILENO, STDOUT_FILENO, engine);
}

OcrWorker::OcrWorker(std::vector<std::string> command, OcrWorkerLimits limits)
    : command_(std::move(command)), limits_(limits) {}

OcrWorker::~OcrWorker() {
    end();
}

std::vector<std::string> OcrWorker::workerCommand(const std::string& program,
                                                  const OcrWorkerLimits& limits) {
    return {program, std::string(kOcrWorkerOption),
            std::string(kMemoryLimitOption) + std::to_string(limits.memoryBytes)};
}

bool OcrWorker::start() {
    int ends[2];
    // Close-on-exec keeps both ends out of other programs the server starts; the copies made by
    // dup2 below lose the flag, so the worker keeps them as its input and output.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    // A worker must not hold the server's sockets and files open (see device_list_helper.cpp).
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    std::vector<char*> arguments;
    for (const std::string& argument : command_) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    std::vector<std::string> storage;
    std::vector<char*> environment = environmentWithThreadLimit(storage);
    // The server blocks the stop signals in its threads to wait for them; a worker ends on them
    // as any process does.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t started = -1;
    // Stands for failure when no spawn is tried, because the worker was stopped or has no command.
    int spawned = EINVAL;
    {
        // Held across the spawn, so that stop() either comes first and prevents it, or comes after
        // and finds the process number to kill.
        std::lock_guard guard(process_);
        if (!stopped_ && !command_.empty()) {
            spawned = ::posix_spawn(&started, arguments[0], &actions, &attributes, arguments.data(),
                                    environment.data());
            worker_ = spawned == 0 ? started : -1;
        }
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    // With the worker's end closed on this side, its death shows as the end of input on socket_.
    // The socket is stored before the check below so that end() closes it, and bytes left from an
    // earlier worker are dropped lest they pass for this one's answer.
    socket_ = ends[0];
    received_.clear();
    if (spawned != 0) {
        end();
        return false;
    }
    return true;
}

// Only kills; the thread in exchange() then sees the socket close and reaps the worker. stopped_
// stays set, so a later start() fails.
void OcrWorker::stop() {
    std::lock_guard guard(process_);
    stopped_ = true;
    if (worker_ > 0) {
        ::kill(worker_, SIGKILL);
    }
}

// Returns the wait status, or -1 when there is no worker. It blocks until the process ends, so
// callers first kill it or close its socket, and it waits without the lock so that stop() can
// still get in.
int OcrWorker::reap() {
    pid_t worker = -1;
    {
        std::lock_guard guard(process_);
        worker = worker_;
    }
    int status = -1;
    if (worker <= 0) {
        return status;
    }
    // Waited for without reaping, so that until the number is given back below (with the lock
    // that stop() takes), it names this worker and no other process.
    siginfo_t ended{};
    while (::waitid(P_PID, static_cast<id_t>(worker), &ended, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    std::lock_guard guard(process_);
    // Returns without a real wait, as the process has already ended; only from here may its number
    // be used again.
    while (::waitpid(worker, &status, 0) < 0 && errno == EINTR) {
    }
    worker_ = -1;
    return status;
}

pid_t OcrWorker::process() const {
    std::lock_guard guard(process_);
    return worker_;
}

// Kills without letting the worker finish its page. Calling it again does nothing, since the
// socket and the process number are then both -1.
void OcrWorker::end() {
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
    {
        std::lock_guard guard(process_);
        if (worker_ > 0) {
            ::kill(worker_, SIGKILL);
        }
    }
    reap();
}

std::string OcrWorker::endedBecause() {
    // Closed before reaping: a worker still reading then meets the end of its input and exits,
    // where otherwise the wait could last for good.
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
    const int status = reap();
    {
        std::lock_guard guard(process_);
        // Asked before the status, which after stop() would read as an end on signal 9.
        if (stopped_) {
            return "text recognition was stopped";
        }
    }
    if (status == -1) {
        return "the text recogniser ended";
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kExitOutOfMemory) {
        return "the page did not fit in the text recogniser's memory limit";
    }
    if (WIFSIGNALED(status)) {
        return "the text recogniser ended on signal " + std::to_string(WTERMSIG(status));
    }
    return "the text recogniser ended with status " +
           std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

bool OcrWorker::sendAll(const void* data, std::size_t size, Clock::time_point until) {
    const auto* at = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        // Rounded up, so that 0.4 ms left still waits 1 ms instead of counting as time run out.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        pollfd ready{socket_, POLLOUT, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) == 0) {
            return false;
        }
        // Does not block even if poll() was cut short by a signal: the call then gives EAGAIN and
        // the loop works out the time left again. MSG_NOSIGNAL turns a vanished worker into an
        // error instead of SIGPIPE.
        const ssize_t sent = ::send(socket_, at, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            at += sent;
            size -= static_cast<std::size_t>(sent);
        } else if (sent < 0 && errno != EINTR && errno != EAGAIN) {
            return false;
        }
    }
    return true;
}

// Bytes after the line stay in received_ for the next call: from "ab\ncd" it returns "ab" and
// keeps "cd". Without a line, timedOut tells a passed deadline from a closed or failed socket; an
// unfinished last line is not returned.
std::optional<std::string> OcrWorker::readLine(Clock::time_point until, bool& timedOut) {
    for (;;) {
        if (const auto end = received_.find('\n'); end != std::string::npos) {
            std::string line = received_.substr(0, end);
            received_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        pollfd ready{socket_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) == 0) {
            timedOut = true;
            return std::nullopt;
        }
        char buffer[16384];
        const ssize_t got = ::read(socket_, buffer, sizeof buffer);
        if (got > 0) {
            received_.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            return std::nullopt;
        }
    }
}

OcrAnswer OcrWorker::detectScript(PIX* page) {
    return exchange(page, OcrRequestKind::DetectScript, {});
}

OcrAnswer OcrWorker::recognise(PIX* page, const std::string& language) {
    return exchange(page, OcrRequestKind::Recognise, language);
}

OcrAnswer OcrWorker::exchange(PIX* page, OcrRequestKind kind, const std::string& language) {
    OcrAnswer reply;
    PixPtr gray(page != nullptr ? pixConvertTo8(page, 0) : nullptr);
    if (!gray || language.size() > kMaxLanguageBytes) {
        reply.failure = "the page cannot be recognised";
        return reply;
    }
    // A worker is started only when none is connected: for the first page, or after a failure that
    // closed the socket.
    if (socket_ < 0 && !start()) {
        reply.failure = "the text recogniser cannot start";
        return reply;
    }
    // One deadline for sending, recognising and answering together, including the loading of a
    // language's data when the worker first needs it.
    const Clock::time_point until = Clock::now() + limits_.pageTime;
    OcrRequestHead head;
    head.kind = kind;
    head.width = pixGetWidth(gray.get());
    head.height = pixGetHeight(gray.get());
    head.dpi = pixGetXRes(gray.get());
    head.languageBytes = static_cast<std::uint32_t>(language.size());
    bool sent =
        sendAll(&head, sizeof head, until) && sendAll(language.data(), language.size(), until);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(head.width));
    const l_uint32* data = pixGetData(gray.get());
    const l_int32 wordsPerLine = pixGetWpl(gray.get());
    for (std::int32_t y = 0; sent && y < head.height; ++y) {
        packRow(data + static_cast<std::ptrdiff_t>(y) * wordsPerLine, head.width, row.data());
        sent = sendAll(row.data(), row.size(), until);
    }
    // sendAll() gives false both for a late and for a broken connection; the clock tells which it
    // was.
    bool timedOut = Clock::now() >= until;
    while (sent) {
        const std::optional<std::string> line = readLine(until, timedOut);
        if (!line) {
            break;
        }
        if (*line == kAnswerDone) {
            return reply;
        }
        // A memory failure is not returned here, because the worker exits after it: reading on
        // meets the end of input, and endedBecause() gives the reason from the exit status. After
        // other failures the worker is kept for the next page.
        if (line->starts_with(kAnswerFailed) &&
            line->substr(kAnswerFailed.size()) != kFailedMemory) {
            reply.failure = line->substr(kAnswerFailed.size());
            return reply;
        }
        if (auto word = parseWordLine(*line)) {
            reply.words.push_back(std::move(*word));
        } else if (auto script = parseScriptLine(*line)) {
            reply.script = std::move(*script);
        }
    }
    // Without the closing line the answer may be cut short, and part of a page's words must not
    // pass for all of them.
    reply.words.clear();
    reply.script.reset();
    if (timedOut) {
        // A worker past its time may still be busy with the page, so it is killed, not waited for.
        end();
        reply.failure = "the text recogniser took longer than " +
                        std::to_string(limits_.pageTime.count() / 1000) + " s";
    } else {
        ::shutdown(socket_, SHUT_RDWR);
        // The shutdown has ended the worker's input, so it exits by itself and its status can
        // explain the failure.
        reply.failure = endedBecause();
    }
    return reply;
}

}  // namespace norvane::server
