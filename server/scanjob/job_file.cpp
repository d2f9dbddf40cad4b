/*
 * Gives a scan job a fixed file name, clears that name of leftovers and sends the finished file to
 * the peer. When there is no file it can send, failWithoutFile puts kNoFile on the wire where the
 * length would stand and then throws, so the peer gets an answer before the connection ends.
 */
#include "server/scanjob/job_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include "common/job_folder.h"
#include "common/own_file.h"
#include "common/protocol/file_transfer.h"
#include "common/wire_error.h"

namespace norvane::server {

namespace {

constexpr std::array<std::string_view, 6> kImageFileTypes{"bmp", "gif", "jpg", "pdf", "png", "tif"};

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    // The parameter is unsigned char because std::tolower is undefined for most negative char
    // values.
    std::ranges::transform(lower, lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

[[noreturn]] void failWithoutFile(WireChannel& connection, const std::string& reason) {
    connection.writeInteger(protocol::kNoFile);
    throw LocalFileError(reason);
}

}  // namespace

std::optional<std::filesystem::path> jobFilePath(std::string_view fileType) {
    const std::string type = lowerCase(fileType);
    // The list is checked before the path is built, so text such as "../x" never becomes part of
    // one. "PDF" gives temp.pdf, while "jpeg" gives nothing.
    if (std::ranges::find(kImageFileTypes, type) == kImageFileTypes.end()) {
        return std::nullopt;
    }
    return jobFolder() / ("temp." + type);
}

bool removeStaleJobFile(const std::filesystem::path& jobFile) {
    std::error_code ignored;
    std::filesystem::remove(jobFile, ignored);
    // The outcome is judged by what is left, not by remove's result; symlink_status sees a
    // dangling link too.
    return !std::filesystem::exists(std::filesystem::symlink_status(jobFile, ignored));
}

void removeJobFilesAtStop() {
    removeJobFolder();
}

void sendFileTransfer(WireChannel& connection, const std::optional<std::filesystem::path>& file) {
    if (!file) {
        failWithoutFile(connection, "The job has no file to send");
    }
    // Only the file the server wrote goes out: a link or a FIFO planted at the name is no file.
    const auto own = OwnFile::open(*file);
    if (!own) {
        failWithoutFile(connection, "No job file of the server's own at " + file->string());
    }
    // The limit itself, 2147483647 bytes, still goes out; one byte more would become -2147483648.
    if (own->size() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        // Its length would wrap in the wire integer and the peer would misread the rest.
        std::error_code ignored;
        std::filesystem::remove(*file, ignored);
        failWithoutFile(connection, file->string() + " is too large to send");
    }
    connection.writeInteger(static_cast<std::int32_t>(own->size()));
    connection.writeRawFile(*own);
}

}  // namespace norvane::server
