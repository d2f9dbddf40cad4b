/*
 * Runs what must happen before any server object exists: the three helper roles, then option
 * loading, then --help and --version. A process started in a helper role leaves with that role's
 * exit code before its arguments reach the option parser. Otherwise the caller gets an exit code
 * or the options to start with.
 */
#include "server/app/server_program.h"

#include <csignal>
#include <cstdio>
#include <iostream>

#include "common/file_version.h"
#include "common/trace.h"
#include "server/shell/production_parts.h"
#include "server/shell/web_login_setup.h"

namespace norvane::server {

std::variant<ServerStart, int> startServerProgram(
    int argc, char* argv[], const std::string& programName,
    const std::optional<std::string>& defaultSettings) {
    // A closed standard output or log pipe must not end the server.
    std::signal(SIGPIPE, SIG_IGN);
    if (const auto helperExit = serveAsListingHelper(argc, argv)) {
        return *helperExit;
    }
    if (const auto workerExit = serveAsOcrWorker(argc, argv)) {
        return *workerExit;
    }
    if (const auto hashExit = serveAsPasswordHasher(argc, argv)) {
        return *hashExit;
    }
    std::error_code noProgram;
    // With an error_code this call reports failure instead of throwing; the server then starts
    // with an empty listingHelper.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", noProgram);
    std::string error;
    auto options = loadServerOptions({argv + 1, argv + argc}, defaultSettings, error);
    if (!options) {
        std::cerr << programName << ": " << error << "\n" << serverUsage() << std::flush;
        return 2;
    }
    if (options->help) {
        std::cout << serverUsage() << std::flush;
        return 0;
    }
    if (options->version) {
        std::cout << programName << " " << ReadFileVersion(currentExecutablePath()) << std::endl;
        return 0;
    }
    // Reached only when the server is really going to start, since help, version and bad options
    // have returned above.
    setTraceOn(options->trace);
    return ServerStart{std::move(*options),
                       noProgram ? std::nullopt : std::optional<std::filesystem::path>(self)};
}

}  // namespace norvane::server
