#include "server/command/command_service.h"

#include <optional>
#include <string>
#include <system_error>

#include "common/own_file.h"
#include "common/protocol/file_transfer.h"
#include "common/protocol/scan_parameter_block.h"
#include "common/protocol/scanner_list.h"
#include "common/wire_error.h"

namespace norvane::server {

namespace {

using namespace protocol;

// Size of a file in bytes as a wire integer; kNoFile when the path holds no file of the server's
// own.
std::int32_t sizeOf(const std::optional<OwnFile>& file) {
    return file ? truncateToInt32(static_cast<double>(file->size())) : kNoFile;
}

// One command connection: its commands and the state that lasts as long as the connection.
class CommandConnection {
  public:
    CommandConnection(WireChannel& channel, ScannerAccess& scanner, const LogWriter& writeLog,
                      ScanParameterRecord& record, const std::filesystem::path& temporaryImageFile)
        : channel_(channel),
          scanner_(scanner),
          WriteLog(writeLog),
          record_(record),
          temporaryImageFile_(temporaryImageFile) {}

    // Runs the command `code`: logs its name and runs its handler. False when it ended the
    // connection; an unknown code ends it.
    bool serve(std::int32_t code);

    // The image of an acquisition that was never saved belongs to the layer until released.
    void releaseCurrentImage();
    // The temporary image file lasts as long as the connection that wrote it.
    void removeTemporaryFile();

  private:
    // The handlers, one a command; each answers whether the connection goes on.
    bool openDefaultSource();
    bool openSelectedSource();
    bool params();
    bool preview();
    bool acquire();
    bool saveDibToTemp();
    bool sendFile();
    bool scannersList();
    bool state();
    bool closeSource();

    void endAfterFailedOpen();

    struct Command {
        CommandCode code;
        const char* name;  // logged as the command arrives
        bool (CommandConnection::*handler)();
    };
    static const Command kCommands[];

    WireChannel& channel_;
    ScannerAccess& scanner_;
    const LogWriter& WriteLog;
    ScanParameterRecord& record_;
    const std::filesystem::path& temporaryImageFile_;
    ImageHandle currentImage_ = kNoImage;
    bool wroteTemporaryFile_ = false;
    // Set by the first C_Params of the connection that passes the feeder check.
    std::optional<AreaSize> area_;
};

const CommandConnection::Command CommandConnection::kCommands[] = {
    {C_OpenDefaultSource, "C_OpenDefaultSource", &CommandConnection::openDefaultSource},
    {C_Acquire, "C_Acquire", &CommandConnection::acquire},
    {C_State, "C_State", &CommandConnection::state},
    {C_CloseSource, "C_CloseSource", &CommandConnection::closeSource},
    {C_SaveDibToTemp, "C_SaveDibToTemp", &CommandConnection::saveDibToTemp},
    {C_SendFile, "C_SendFile", &CommandConnection::sendFile},
    {C_ScannersList, "C_ScannersList", &CommandConnection::scannersList},
    {C_OpenSelectedSource, "C_OpenSelectedSource", &CommandConnection::openSelectedSource},
    {C_Params, "C_Params", &CommandConnection::params},
    {C_Preview, "C_Preview", &CommandConnection::preview},
};

bool CommandConnection::serve(std::int32_t code) {
    for (const Command& command : kCommands) {
        if (command.code == code) {
            WriteLog(command.name);
            return (this->*command.handler)();
        }
    }
    WriteLog("Unknown command!!! - Disconnecting");
    channel_.close();
    return false;
}

void CommandConnection::endAfterFailedOpen() {
    scanner_.teardown();
    channel_.close();
}

bool CommandConnection::openDefaultSource() {
    const bool opened = scanner_.openDefaultSource();
    channel_.writeInteger(wireFlag(opened));
    if (!opened) {
        endAfterFailedOpen();
        return false;
    }
    return true;
}

bool CommandConnection::openSelectedSource() {
    const std::string name = channel_.readLine();
    WriteLog("Opening " + name);
    const bool opened = scanner_.openSource(name);
    channel_.writeInteger(wireFlag(opened));
    if (!opened) {
        WriteLog("Failed to open " + name);
        endAfterFailedOpen();
        return false;
    }
    WriteLog(name + " Sucessfully opened");
    return true;
}

bool CommandConnection::params() {
    if (auto area = RunParamsExchange(channel_, scanner_, WriteLog, record_)) {
        area_ = area;
    }
    return true;
}

bool CommandConnection::preview() {
    const std::string name = channel_.readLine();
    WriteLog("Opening " + name);
    if (!scanner_.openSource(name)) {
        // The client gets nothing for this command and goes on with its next code.
        WriteLog("Failed to open DS");
    } else {
        scanner_.previewPreparation();
        scanner_.setPixelType(kPixelRgb);
        scanner_.setResolution(100);
        channel_.writeInteger(truncateToInt32(scanner_.resolution()));
        scanner_.setTransferCount(1);
        scanner_.setAutoScan(0);
        wroteTemporaryFile_ = true;
        if (scanner_.acquireToFile(temporaryImageFile_)) {
            WriteLog("Sending image");
            // Measured and sent through one descriptor, so the size announced is the size sent.
            const auto file = OwnFile::open(temporaryImageFile_);
            channel_.writeInteger(sizeOf(file));
            if (!file) {
                throw LocalFileError("No preview file of the server's own");
            }
            channel_.writeRawFile(*file);
        } else {
            WriteLog("Error while acquiring");
        }
    }
    scanner_.stopSource();
    scanner_.closeSource();
    return true;
}

bool CommandConnection::acquire() {
    const ImageHandle acquired = scanner_.acquireToMemory();
    if (acquired == kNoImage) {
        channel_.writeInteger(wireFlag(false));
        WriteLog("Fault scanning...");
        return true;
    }
    WriteLog("Succesfull acquired");
    releaseCurrentImage();
    if (area_) {
        const double dpi = record_.fields().resolution;
        scanner_.setImageResolution(acquired, dpi, dpi);
        currentImage_ = scanner_.cropImage(acquired, 0, 0, truncateToInt32(area_->width * dpi),
                                           truncateToInt32(area_->height * dpi));
        scanner_.releaseImage(acquired);
    } else {
        // Without a C_Params on this connection there is no area to cut to, and the record's
        // resolution may be another client's: the image is kept as the source delivered it.
        currentImage_ = acquired;
    }
    channel_.writeInteger(wireFlag(true));
    return true;
}

bool CommandConnection::saveDibToTemp() {
    // Whatever an earlier command left in the file must not be measured or sent as this image.
    std::error_code error;
    std::filesystem::remove(temporaryImageFile_, error);
    bool written = false;
    if (currentImage_ != kNoImage && !error) {
        wroteTemporaryFile_ = true;
        written = scanner_.writeBitmapFile(currentImage_, temporaryImageFile_);
        if (!written) {
            std::filesystem::remove(temporaryImageFile_, error);
        }
    }
    releaseCurrentImage();
    channel_.writeInteger(written ? sizeOf(OwnFile::open(temporaryImageFile_)) : kNoFile);
    return true;
}

bool CommandConnection::sendFile() {
    channel_.writeRawFile(temporaryImageFile_);
    std::filesystem::remove(temporaryImageFile_);
    return true;
}

bool CommandConnection::scannersList() {
    std::vector<std::string> names;
    if (scanner_.listSources()) {
        while (auto name = scanner_.nextSourceName()) {
            names.push_back(std::move(*name));
        }
    }
    writeScannerList(channel_, names);
    return true;
}

bool CommandConnection::state() {
    // The reply is the state's TWAIN number.
    const std::int32_t state = scanner_.state();
    WriteLog("Scanner state: " + std::to_string(state));
    channel_.writeInteger(state);
    return true;
}

bool CommandConnection::closeSource() {
    channel_.writeInteger(wireFlag(scanner_.closeSource()));
    return true;
}

void CommandConnection::removeTemporaryFile() {
    if (wroteTemporaryFile_) {
        std::error_code ignored;
        std::filesystem::remove(temporaryImageFile_, ignored);
    }
}

void CommandConnection::releaseCurrentImage() {
    if (currentImage_ != kNoImage) {
        scanner_.releaseImage(currentImage_);
        currentImage_ = kNoImage;
    }
}

}  // namespace

CommandService::CommandService(ScannerAccess& scanner, LogWriter writeLog)
    : scanner_(scanner), WriteLog(std::move(writeLog)) {}

void CommandService::RunCommandLoop(WireChannel& channel, std::int32_t firstCode,
                                    const std::filesystem::path& temporaryImageFile) {
    CommandConnection connection(channel, scanner_, WriteLog, record_, temporaryImageFile);
    try {
        std::int32_t code = firstCode;
        while (connection.serve(code)) {
            code = channel.readInteger();
            if (code == protocol::kEndCode) {
                break;
            }
        }
    } catch (...) {
        connection.releaseCurrentImage();
        connection.removeTemporaryFile();
        throw;
    }
    connection.releaseCurrentImage();
    connection.removeTemporaryFile();
}

}  // namespace norvane::server
