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

std::string_view formatName(FileFormat format) {
    switch (format) {
        case FileFormat::Pdf:
            return "pdf";
        case FileFormat::Jpeg:
            return "jpeg";
        case FileFormat::Png:
            return "png";
        case FileFormat::Tiff:
            break;
    }
    return "tiff";
}

std::string_view formatExtension(FileFormat format) {
    switch (format) {
        case FileFormat::Pdf:
            return ".pdf";
        case FileFormat::Jpeg:
            return ".jpg";
        case FileFormat::Png:
            return ".png";
        case FileFormat::Tiff:
            break;
    }
    return ".tif";
}

std::string_view formatMediaType(FileFormat format) {
    switch (format) {
        case FileFormat::Pdf:
            return "application/pdf";
        case FileFormat::Jpeg:
            return "image/jpeg";
        case FileFormat::Png:
            return "image/png";
        case FileFormat::Tiff:
            break;
    }
    return "image/tiff";
}

}  // namespace norvane::server::delivery
