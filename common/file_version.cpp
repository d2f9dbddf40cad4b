/*
 * Reads a version string out of a named section of an ELF file with libelf, and finds the path of
 * the running program. Failures give an empty result, not an exception or a note.
 */
#include "common/file_version.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace norvane {

namespace {

constexpr const char* kVersionSection = ".norvane_version";
constexpr std::size_t kMaxVersionLength = 254;

struct ElfCloser {
    void operator()(Elf* elf) const { elf_end(elf); }
};

std::string readVersionSection(Elf* elf) {
    std::size_t namesIndex = 0;
    // Section names are offsets into a string table of their own; without its index no section can
    // be recognised.
    if (elf_getshdrstrndx(elf, &namesIndex) != 0) {
        return {};
    }
    for (Elf_Scn* section = elf_nextscn(elf, nullptr); section != nullptr;
         section = elf_nextscn(elf, section)) {
        GElf_Shdr header;
        if (gelf_getshdr(section, &header) == nullptr) {
            continue;
        }
        const char* name = elf_strptr(elf, namesIndex, header.sh_name);
        if (name == nullptr || std::strcmp(name, kVersionSection) != 0) {
            continue;
        }
        Elf_Data* data = elf_getdata(section, nullptr);
        if (data == nullptr || data->d_buf == nullptr) {
            return {};
        }
        const auto* text = static_cast<const char*>(data->d_buf);
        // The text may lack a closing zero byte, so the search for it stops at the section's size.
        const std::size_t length = strnlen(text, data->d_size);
        return std::string(text, std::min(length, kMaxVersionLength));
    }
    return {};
}

}  // namespace

std::string ReadFileVersion(const std::filesystem::path& path) {
    if (elf_version(EV_CURRENT) == EV_NONE) {
        return {};
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string version;
    // The handle lives only inside this if, so elf_end runs before the descriptor it reads from is
    // closed.
    if (std::unique_ptr<Elf, ElfCloser> elf(elf_begin(fd, ELF_C_READ, nullptr));
        elf && elf_kind(elf.get()) == ELF_K_ELF) {
        version = readVersionSection(elf.get());
    }
    ::close(fd);
    return version;
}

std::filesystem::path currentExecutablePath() {
    std::error_code error;
    // With the error code passed in, an unreadable link gives an empty path and does not throw.
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

}  // namespace norvane
