/*
 * Maps destination kinds and file formats to their fixed words, extensions and media types, and
 * works out media types and extensions from file names. Formats go through one table with a row
 * for each; file names go through a second, wider one that also holds alternative spellings and
 * image types no format stands for. Extensions are compared in lower case, so "SCAN.PDF" and
 * "scan.pdf" are treated alike. The views handed out point at string literals and stay valid for
 * the whole run.
 */
#include "server/delivery/destination.h"

#include <algorithm>
#include <array>
#include <cctype>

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
    // Command breaks out of the switch to here, so a value outside the enumeration gets an answer
    // too instead of running off the end of the function.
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
    // Reached only by a format that has no row, so a format added to the enumeration needs a row
    // as well or it passes for PDF.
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

namespace {

struct KnownExtension {
    std::string_view extension;
    // Extensions of one format share it.
    std::string_view mediaType;
};

constexpr std::array<KnownExtension, 8> kKnownExtensions = {{
    {".pdf", "application/pdf"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".png", "image/png"},
    {".tif", "image/tiff"},
    {".tiff", "image/tiff"},
    {".bmp", "image/bmp"},
    {".gif", "image/gif"},
}};

// The name's extension with its dot, in lower case; empty without one.
std::string extensionOf(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    const std::size_t slash = name.rfind('/');
    // A dot before the last slash belongs to a folder: in "scans.old/page" the dot is at 5 and the
    // slash at 9, so there is no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return {};
    }
    std::string extension(name.substr(dot));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

const KnownExtension* knownExtension(std::string_view name) {
    const std::string extension = extensionOf(name);
    const auto found =
        std::find_if(kKnownExtensions.begin(), kKnownExtensions.end(),
                     [&](const auto& known) { return known.extension == extension; });
    return found == kKnownExtensions.end() ? nullptr : &*found;
}

}  // namespace

std::string_view mediaTypeOfName(std::string_view name) {
    const KnownExtension* known = knownExtension(name);
    return known != nullptr ? known->mediaType : "application/octet-stream";
}

std::string withExtensionOf(const std::string& name, std::string_view file) {
    const KnownExtension* own = knownExtension(name);
    const KnownExtension* files = knownExtension(file);
    // Media types are compared, not spellings: "a.jpg" stays as it is for a file "b.jpeg". A file
    // of unknown extension gives nothing to correct the name by.
    if (files == nullptr || (own != nullptr && own->mediaType == files->mediaType)) {
        return name;
    }
    // Only a known extension is cut off: for a file "x.png", "scan.jpg" becomes "scan.png", but
    // "v1.2" becomes "v1.2.png", since ".2" is part of the name.
    const std::size_t ownLength = own != nullptr ? extensionOf(name).size() : 0;
    return name.substr(0, name.size() - ownLength) + extensionOf(file);
}

}  // namespace norvane::server::delivery
