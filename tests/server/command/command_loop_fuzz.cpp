// libFuzzer target: whatever bytes a client sends after its greeting line, the command loop
// either serves them or fails the connection with one of its errors, and releases every image.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/wire_error.h"
#include "server/command/command_service.h"
#include "tests/common/memory_stream.h"
#include "tests/fakes/fake_scanner.h"

namespace {

const std::filesystem::path& temporaryImageFile() {
    static const std::filesystem::path path = [] {
        const auto folder = std::filesystem::temp_directory_path() /
                            ("command_loop_fuzz_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        return folder / "temp.bmp";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using norvane::testing::FakeScanner;
    FakeScanner scanner;
    scanner.pages = {FakeScanner::Page{}, FakeScanner::Page{40, 30, false}};
    norvane::server::CommandService service(scanner, [](std::string_view) {});
    norvane::testing::MemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
    norvane::WireChannel channel(stream);
    try {
        service.RunCommandLoop(channel, channel.readInteger(), temporaryImageFile());
    } catch (const norvane::WireError&) {
    } catch (const std::filesystem::filesystem_error&) {
    }
    if (!scanner.images.empty()) {
        std::abort();
    }
    return 0;
}
