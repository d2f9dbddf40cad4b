/*
 * Gives a scanner's archive destination its own set of a job's files. `copyFor` looks the
 * destination up and makes a Copy, `keep` gathers files in a folder of the Copy's own while the
 * job runs, and `finish` hands them over and removes the folder. Copies reach the deliveries
 * through a shared Link whose pointer the Archive's destructor clears under the mutex, so a late
 * copy finds null instead of a destroyed object. Both calls are noexcept: a failure is logged and
 * the job goes on.
 */
#include "server/shell/archive.h"

#include <unistd.h>

#include <system_error>
#include <vector>

#include "common/caught_fault.h"
#include "common/job_folder.h"

namespace norvane::server {

// One job's files, kept beside the job's own in the job folder until the job is over.
class Archive::Copy : public JobCopy {
  public:
    Copy(std::shared_ptr<Link> link, std::string destination, delivery::JobFacts facts,
         std::filesystem::path folder)
        : link_(std::move(link)),
          destination_(std::move(destination)),
          facts_(std::move(facts)),
          folder_(std::move(folder)) {}
    ~Copy() override { removeFolder(); }

    void keep(const std::filesystem::path& file) noexcept override {
        try {
            if (files_.empty()) {
                std::filesystem::create_directory(folder_);
            }
            // The running number keeps files of equal name apart: a second file `page.jpg` is kept
            // as `2.jpg`.
            const std::filesystem::path kept =
                folder_ / (std::to_string(files_.size() + 1) + file.extension().string());
            // A hard link keeps the data when the job removes its own name for the file, but a
            // write in place would show through both names.
            if (::link(file.c_str(), kept.c_str()) != 0) {
                std::filesystem::copy_file(file, kept);
            }
            files_.push_back({kept, static_cast<int>(files_.size()) + 1});
        } catch (...) {
            link_->log("The archive " + destination_ + " misses a file of a job" + forWhom() +
                       ": " + caughtFaultText());
        }
    }

    void finish() noexcept override {
        if (files_.empty()) {
            return;
        }
        try {
            facts_.finished = std::chrono::system_clock::now();
            // Held while the files go in, so that the archive does not go meanwhile.
            std::lock_guard lock(link_->mutex);
            const delivery::HandOver over =
                link_->deliveries != nullptr
                    ? link_->deliveries->handOver(destination_, facts_, files_,
                                                  delivery::Handing::Move)
                    : delivery::HandOver{false, "the server stopped before the job ended", {}};
            if (!over.accepted) {
                link_->log("The archive copy of a job" + forWhom() +
                           " was not kept: " + over.message);
            }
        } catch (...) {
            link_->log("The archive copy of a job" + forWhom() +
                       " was not kept: " + caughtFaultText());
        }
        files_.clear();
        removeFolder();
    }

  private:
    std::string forWhom() const { return " for " + facts_.who + " on " + facts_.scanner; }

    // Runs in the destructor too, so it takes the error_code form, which does not throw; a folder
    // that was never made is no error.
    void removeFolder() noexcept {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    const std::shared_ptr<Link> link_;
    const std::string destination_;
    delivery::JobFacts facts_;
    const std::filesystem::path folder_;
    std::vector<delivery::HandedFile> files_;
};

Archive::Archive(delivery::Deliveries& deliveries, const NamedScanners& names, LogWriter log)
    : names_(names), link_(std::make_shared<Link>()) {
    link_->deliveries = &deliveries;
    link_->log = std::move(log);
}

Archive::~Archive() {
    // Waits for a hand-over in progress, which holds the same mutex, before the pointer goes.
    std::lock_guard lock(link_->mutex);
    link_->deliveries = nullptr;
}

std::unique_ptr<JobCopy> Archive::copyFor(const std::string& device, std::string who) {
    const std::optional<std::string> destination = names_.settingsOf(device).archive;
    if (!destination) {
        return nullptr;
    }
    delivery::JobFacts facts;
    facts.who = std::move(who);
    facts.scanner = names_.shownName(device);
    const std::filesystem::path folder =
        jobFolder() / ("archive-copy-" + std::to_string(++copies_));
    return std::make_unique<Copy>(link_, *destination, std::move(facts), folder);
}

}  // namespace norvane::server
