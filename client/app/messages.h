#pragma once

#include <QString>

#include "client/core/message_id.h"

// Every message of the client is looked up by its identifier in the active interface language at
// the moment it is shown, so a message shown after a language switch comes in the new language.
// The identifiers keep the numbers of the forms' translation tables; in the Qt Linguist files each
// message carries "IDS_<number>" as its disambiguation comment. The main window's are in
// client/core/message_id.h, shared with the scan job.
namespace norvane::client {

namespace main_window {
QString message(messages::Id id);
}  // namespace main_window

namespace about_box {
enum Message : int { kVersionPrefix = 0 };
QString message(Message id);
}  // namespace about_box

namespace add_server_dialog {
enum Message : int { kNoServerGiven = 0, kError = 1 };
QString message(Message id);
}  // namespace add_server_dialog

}  // namespace norvane::client
