#pragma once

#include <cstdint>

namespace norvane::protocol {

// The commands of a command connection, each sent as a wire integer after the greeting line and
// followed by what the command reads; kEndCode ends the connection.
//
//   code                      client sends after it     server replies
//   1  C_OpenDefaultSource    -                         1 opened, 0 not (then closes)
//   10 C_Acquire              -                         1 acquired, 0 not
//   11 C_State                -                         the TWAIN state's number
//   13 C_CloseSource          -                         1 closed, 0 nothing was open
//   16 C_SaveDibToTemp        -                         the BMP file's size, kNoFile without one
//   20 C_SendFile             -                         the BMP file's bytes (size sent before)
//   21 C_ScannersList         -                         the scanner list (scanner_list.h)
//   22 C_OpenSelectedSource   scanner name (line)       1 opened, 0 not (then closes)
//   23 C_Params               the scan parameter block  see scan_parameter_block.h
//   24 C_Preview              scanner name (line)       nothing when the scanner did not open;
//                                                       else the resolution, then, when the
//                                                       scan succeeded, a file transfer
//                                                       (file_transfer.h)
enum CommandCode : std::int32_t {
    C_OpenDefaultSource = 1,
    C_Acquire = 10,
    C_State = 11,
    C_CloseSource = 13,
    C_SaveDibToTemp = 16,
    C_SendFile = 20,
    C_ScannersList = 21,
    C_OpenSelectedSource = 22,
    C_Params = 23,
    C_Preview = 24,
    kEndCode = 999,
};

// A yes or no as the replies carry it.
inline constexpr std::int32_t wireFlag(bool yes) {
    return yes ? 1 : 0;
}

}  // namespace norvane::protocol
