#include "server/delivery/destination.h"

namespace norvane::server::delivery {

std::string_view kindName(DestinationKind kind) {
    switch (kind) {
        case DestinationKind::Folder:
            return "folder";
        case DestinationKind::Paperless:
            return "paperless";
        case DestinationKind::PaperlessFolder:
            return "paperless-folder";
        case DestinationKind::Mail:
            return "mail";
        case DestinationKind::Command:
            break;
    }
    return "command";
}

namespace {

// What the files of each format are called and how they are sent: one row a format.
struct FormatNames {
    FileFormat format;
    std::string_view name;
    std::string_view extension;
    std::string_view mediaType;
};

constexpr FormatNames kFormats[] = {
    {FileFormat::Pdf, "pdf", ".pdf", "application/pdf"},
    {FileFormat::Jpeg, "jpeg", ".jpg", "image/jpeg"},
    {FileFormat::Png, "png", ".png", "image/png"},
    {FileFormat::Tiff, "tiff", ".tif", "image/tiff"},
};

const FormatNames& namesOf(FileFormat format) {
    for (const FormatNames& names : kFormats) {
        if (names.format == format) {
            return names;
        }
    }
    return kFormats[0];
}

}  // namespace

std::string_view formatName(FileFormat format) {
    return namesOf(format).name;
}

std::string_view formatExtension(FileFormat format) {
    return namesOf(format).extension;
}

std::string_view formatMediaType(FileFormat format) {
    return namesOf(format).mediaType;
}

}  // namespace norvane::server::delivery
