#pragma once

#include <cstdint>

namespace norvane::protocol {

// A file transfer, as both kinds of connection send files: the file's length as a wire integer,
// then that many bytes. A negative length says there is no file; the server sends this one.
inline constexpr std::int32_t kNoFile = -1;

}  // namespace norvane::protocol
