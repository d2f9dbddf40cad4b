#include "client/core/page_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/wire_error.h"

namespace norvane::client {

namespace {

constexpr std::string_view kSingleFilePrefix = "/img_";
// The prefix of a feeder page's file name; the same in every interface language.
constexpr std::string_view kFeederPagePrefix = "/img-";

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::string failureText(std::string_view what, const std::string& name) {
    return std::string(what) + " " + name + ": " + std::strerror(errno);
}

// A page file being filled; removed unless the transfer completed.
class PageFile {
  public:
    explicit PageFile(std::string_view requested) {
        for (int n = 1;; ++n) {
            name_ = numberedFileName(requested, n);
            fd_ = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                return;
            }
            if (errno != EEXIST) {
                throw PageFileError(failureText("Cannot create", name_));
            }
        }
    }
    ~PageFile() {
        if (fd_ >= 0) {
            ::close(fd_);
            ::unlink(name_.c_str());
        }
    }
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;

    // Receives `length` bytes from the wire into the file.
    void receive(WireChannel& wire, std::int64_t length,
                 const std::function<void(std::size_t)>& stored) {
        try {
            wire.readRawFileInto(length, fd_, stored);
        } catch (const LocalFileWriteError& error) {
            throw PageFileError("Cannot write " + name_ + ": " + error.code().message());
        }
    }

    std::string keep() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            ::unlink(name_.c_str());
            throw PageFileError(failureText("Cannot write", name_));
        }
        return name_;
    }

  private:
    std::string name_;
    int fd_ = -1;
};

}  // namespace

std::int32_t TiffCompressionCode(std::string_view entryText) {
    struct Entry {
        std::string_view text;
        std::int32_t code;
    };
    static constexpr Entry kCodes[] = {
        {"No compression", 1},    {"CCITT Huffman RLE", 2}, {"CCITT Group 3 fax", 3},
        {"CCITT Group 4 fax", 4}, {"LZW compression", 5},   {"JPEG DCT", 7},
        {"Generic RLE", 32773},
    };
    for (const Entry& entry : kCodes) {
        if (entry.text == entryText) {
            return entry.code;
        }
    }
    return 1;
}

std::string nameStamp(std::string dateTimeText) {
    std::replace(dateTimeText.begin(), dateTimeText.end(), ':', '-');
    std::replace(dateTimeText.begin(), dateTimeText.end(), '/', '-');
    return dateTimeText;
}

std::string singleJobFileName(std::string_view folder, std::string_view stamp,
                              std::string_view fileType) {
    return std::string(folder)
        .append(kSingleFilePrefix)
        .append(stamp)
        .append(".")
        .append(lowerCase(fileType));
}

std::string feederPageFileName(std::string_view folder, std::int32_t page, std::string_view stamp,
                               std::string_view fileType) {
    return std::string(folder)
        .append(kFeederPagePrefix)
        .append(std::to_string(page))
        .append("_")
        .append(stamp)
        .append(".")
        .append(fileType);
}

std::string feederDocumentFileName(std::string_view folder, std::string_view stamp,
                                   std::string_view fileType) {
    return std::string(folder).append(kSingleFilePrefix).append(stamp).append(".").append(fileType);
}

std::string numberedFileName(std::string_view name, int n) {
    if (n <= 1) {
        return std::string(name);
    }
    const auto slash = name.rfind('/');
    const auto dot = name.rfind('.');
    const bool hasExtension =
        dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash + 1);
    const std::size_t cut = hasExtension ? dot : name.size();
    return std::string(name.substr(0, cut))
        .append(" (")
        .append(std::to_string(n))
        .append(")")
        .append(name.substr(cut));
}

std::string receiveFileTransfer(WireChannel& wire, std::string_view name,
                                const TransferProgress& progress, std::int64_t pieceBytes) {
    PageFile file(name);
    const std::int32_t length = wire.readInteger();
    if (length < 0) {
        throw NoFileError();
    }
    if (length == 0) {
        throw EmptyFileError();
    }
    std::int64_t received = 0;
    progress(received, length);
    while (received < length) {
        file.receive(wire, std::min<std::int64_t>(pieceBytes, length - received),
                     [&](std::size_t stored) {
                         received += static_cast<std::int64_t>(stored);
                         progress(received, length);
                     });
    }
    return file.keep();
}

}  // namespace norvane::client
