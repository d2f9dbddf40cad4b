#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::server::delivery {

// Where a destination puts a scan: a folder (local, or a mounted network share), paperless-ngx
// through its API or through its consume folder, an e-mail, or a command given the file.
enum class DestinationKind { Folder, Paperless, PaperlessFolder, Mail, Command };

// The file format a destination asks its jobs for.
enum class FileFormat { Pdf, Jpeg, Png, Tiff };

// How the mail's connection is protected: STARTTLS on the submission port, TLS from the first
// byte (SMTPS), or nothing (a relay on the local network).
enum class MailSecurity { StartTls, Tls, None };

std::string_view kindName(DestinationKind kind);
std::string_view formatName(FileFormat format);
// The extension files of the format get, with its dot: ".pdf", ".jpg", ".png", ".tif".
std::string_view formatExtension(FileFormat format);
// The MIME type of the format: "application/pdf", "image/jpeg", ...
std::string_view formatMediaType(FileFormat format);

// The MIME type of a file by the extension of its name, for the image files a job may hand over
// (a scanner's archive gets its clients' files in the format they asked for: BMP and GIF too);
// "application/octet-stream" for any other.
std::string_view mediaTypeOfName(std::string_view name);

// `name` with the extension of the handed-over file `file` in place of its own, where the two
// name different formats (".jpg" and ".jpeg" are one), so that a file is never named after a
// format it is not in; `name` as it is otherwise.
std::string withExtensionOf(const std::string& name, std::string_view file);

// What an administrator sets for one destination. The keys that do not belong to its kind are
// ignored. Secrets are never written here: only the files that hold them.
struct Destination {
    std::string name;
    DestinationKind kind = DestinationKind::Folder;
    FileFormat format = FileFormat::Pdf;
    // A searchable PDF, where the document stage offers it.
    bool searchable = false;
    // The file's name, and folders below the destination's own (see name_pattern.h); without an
    // extension the format's is added.
    std::string namePattern = "scan-{yyyy}{mm}{dd}-{HHMMSS}-{n}";

    // Folder and paperless-folder: where the files go.
    std::filesystem::path path;

    // Paperless: the address paperless-ngx answers on ("http://paperless:8000"), the file that
    // holds its API token, and what the document is filed under (paperless-ngx's numbers).
    std::string url;
    std::filesystem::path tokenFile;
    std::vector<std::int64_t> tags;
    std::optional<std::int64_t> correspondent;
    std::optional<std::int64_t> documentType;

    // Mail: the server ("host" or "host:port"; the port follows the security when left out), how
    // the connection is protected, the login and the file with its password (no login: none),
    // the sender ("scans@example.org" or "Scanner <scans@example.org>"), the recipients and the
    // subject (a pattern of text, name_pattern.h).
    std::string server;
    MailSecurity security = MailSecurity::StartTls;
    std::string login;
    std::filesystem::path passwordFile;
    std::string from;
    std::vector<std::string> to;
    std::string subject = "Scan from {scanner}, {yyyy}-{mm}-{dd} {HH}:{MM}";

    // Command: the program (an absolute path) and its arguments, "{file}" standing for the
    // file's path (added as the last argument where no argument holds it); no shell. The program
    // is ended when it runs longer than the time limit.
    std::vector<std::string> command;
    std::chrono::milliseconds timeLimit{std::chrono::seconds(60)};

    // How much of the spool's disk the files waiting for this destination may take; a job that
    // would go beyond it is refused for this destination.
    std::uint64_t spoolLimitBytes = 512ull * 1024 * 1024;
};

// A destination whose settings cannot be used, with a message that names it and says why, and
// the setting at fault as the settings file names it ("path", "token-file"; empty where no one
// setting is).
class DestinationError : public std::runtime_error {
  public:
    explicit DestinationError(const std::string& what, std::string setting = {})
        : std::runtime_error(what), setting_(std::move(setting)) {}
    const std::string& setting() const { return setting_; }

  private:
    std::string setting_;
};

}  // namespace norvane::server::delivery
