/*
 * Copies a job's files one by one into the destination's folder and marks each in the job's record
 * once its copy is in place. A later attempt with that record skips the marked files and goes on
 * where a failed or stopped one ended.
 */
#include "server/delivery/folder_sender.h"

#include <system_error>

#include "server/delivery/whole_file.h"

namespace norvane::server::delivery {

FolderSender::FolderSender(const ReadyDestination& destination)
    : folder_(destination.settings.path) {}

SendOutcome FolderSender::send(SpoolRecord& job, std::stop_token stop) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder_, error)) {
        return {false, "the folder " + folder_.string() + " is not there (a share not mounted?)"};
    }
    std::string placed;
    for (SpooledFile& file : job.files) {
        if (file.delivered) {
            continue;
        }
        if (stop.stop_requested()) {
            return {false, "the server stops"};
        }
        try {
            const auto path = placeWholeCopy(file.path, folder_, file.name, 0644, 0755);
            file.delivered = true;
            // Lists only what this call placed; files skipped as delivered earlier are not in the
            // message.
            placed += (placed.empty() ? "" : ", ") + path.string();
        } catch (const std::system_error& failure) {
            return {false, failure.what()};
        }
    }
    return {true, placed};
}

}  // namespace norvane::server::delivery
