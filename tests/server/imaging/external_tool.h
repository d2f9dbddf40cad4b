#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace norvane::testing {

// What an independent checker (tiffinfo, identify, pdfinfo, qpdf) said about a file.
struct ToolResult {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};

// Runs a shell command line; its standard error is read with its standard output.
inline ToolResult runCommand(const std::string& commandLine) {
    const std::string line = commandLine + " 2>&1";
    ToolResult result;
    std::FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, got);
    }
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline ToolResult runTool(const std::string& command, const std::filesystem::path& file) {
    return runCommand(command + " '" + file.string() + "'");
}

}  // namespace norvane::testing
