/*
 * Starts the server as a child process in a fresh temporary folder and watches it from outside.
 * The constructor returns only once it has learned the port from the server's standard output.
 * residentKilobytes and openDescriptors look the process up in /proc by pid_, so they must be
 * called before stop, which reaps the child and clears pid_. The destructor stops a server that
 * still runs before it removes the folder.
 */
#include "bench/soak/server_under_test.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/server/e2e/server_process.h"

namespace norvane::bench {

namespace fs = std::filesystem;

ServerUnderTest::ServerUnderTest(const fs::path& program, bool keepSandbox)
    : keepSandbox_(keepSandbox) {
    std::string pattern = (fs::temp_directory_path() / "norvane-soak-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    // mkdtemp has replaced the X's in place, so pattern now holds the real name.
    root_ = pattern;
    fs::create_directories(root_ / "temp");
    fs::create_directories(root_ / "config");
    fs::create_directories(root_ / "sane");
    std::ofstream(root_ / "sane" / "dll.conf") << "test\n";

    int output[2];
    if (::pipe(output) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const std::string errors = (root_ / "stderr.txt").string();
    pid_ = ::fork();
    // The child sends its output into the pipe and its errors into a file, then becomes the
    // server. If that fails it leaves by _exit, so the benchmark's own exit handlers and buffers
    // do not run a second time.
    if (pid_ == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::close(output[0]);
        ::close(output[1]);
        if (std::freopen(errors.c_str(), "w", stderr) == nullptr) {
            ::_exit(126);
        }
        ::setenv("TEMP", (root_ / "temp").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        ::setenv("SANE_CONFIG_DIR", (root_ / "sane").c_str(), 1);
        ::execl(program.c_str(), program.c_str(), "--headless", "--port", "0", "--escl-port", "0",
                "--no-announce", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(output[1]);
    // With the parent's write end closed, a server that dies early shows as end of file. The read
    // end stays open until stop, since printing to a pipe without a reader would raise SIGPIPE in
    // the server.
    output_ = output[0];
    try {
        port_ = testing::awaitListeningPort(output_);
    } catch (...) {
        // The destructor does not run when the constructor throws, so the child is ended and
        // reaped here.
        stop(std::chrono::seconds(5));
        throw;
    }
}

ServerUnderTest::~ServerUnderTest() {
    stop(std::chrono::seconds(5));
    if (!keepSandbox_) {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
}

long ServerUnderTest::residentKilobytes() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            // Skips the six characters of the label; stol passes over the blanks and stops before
            // the unit.
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

std::vector<std::string> ServerUnderTest::openDescriptors() const {
    std::vector<std::string> targets;
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", error)) {
        targets.push_back(fs::read_symlink(entry.path(), error).string());
    }
    return targets;
}

std::vector<std::string> ServerUnderTest::temporaryFiles() const {
    std::vector<std::string> files;
    const fs::path temp = root_ / "temp";
    for (const auto& entry : fs::recursive_directory_iterator(temp)) {
        std::error_code error;
        const auto size = entry.is_regular_file(error) ? entry.file_size(error) : 0;
        std::string name = fs::relative(entry.path(), temp).string();
        // The job folder's name changes with every server: its kind is what counts.
        if (name.starts_with("NorvaneProSRV-")) {
            name = "NorvaneProSRV-*" +
                   name.substr(name.find('/') == std::string::npos ? name.size() : name.find('/'));
        }
        files.push_back(name +
                        (entry.is_directory(error) ? "/" : " (" + std::to_string(size) + ")"));
    }
    return files;
}

std::string ServerUnderTest::standardError() const {
    std::ifstream file(root_ / "stderr.txt", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string ServerUnderTest::stop(std::chrono::milliseconds deadline) {
    if (pid_ <= 0) {
        return "not running";
    }
    const auto start = std::chrono::steady_clock::now();
    ::kill(pid_, SIGTERM);
    int status = 0;
    bool killed = false;
    // waitpid returns 0 while the child still runs, so this looks every 10 ms and reaps the child
    // once it has ended.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() - start > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            killed = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // Makes a second stop, such as the destructor's, return at once instead of signalling a
    // process number that may have been reused.
    pid_ = -1;
    ::close(output_);
    std::string how = killed                ? "did not end on SIGTERM; killed"
                      : WIFEXITED(status)   ? "exit status " + std::to_string(WEXITSTATUS(status))
                      : WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                            : "ended";
    return how + " after " + std::to_string(took.count()) + " ms";
}

}  // namespace norvane::bench
