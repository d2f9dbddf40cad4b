#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace norvane::server::web {

// Where the web page sends a browser's document ("Send to ..."): the administrator's
// destinations, as the server offers them to the page. The page learns their names only; where
// they lead stays with the server.
class WebDestinations {
  public:
    // Whether the destination took the files, the names they are to get there, or why not.
    struct Handed {
        bool accepted = false;
        std::string message;
        std::vector<std::string> names;
    };

    virtual ~WebDestinations() = default;
    // Their names, in the order the settings give them.
    virtual std::vector<std::string> names() const = 0;
    // The format the destination takes: "pdf", "jpeg", "png" or "tiff"; empty when there is no
    // destination of that name.
    virtual std::string format(const std::string& destination) const = 0;
    // Hands `files` (in page order) over to the destination, for `who`, as pages the SANE device
    // `device` scanned. The files are copied: the caller keeps its own.
    virtual Handed send(const std::string& destination, const std::string& who,
                        const std::string& device,
                        const std::vector<std::filesystem::path>& files) = 0;
};

}  // namespace norvane::server::web
