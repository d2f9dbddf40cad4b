#pragma once

#include <QString>

// Every message of the client is looked up by its identifier in the active interface language at
// the moment it is shown, so a message shown after a language switch comes in the new language.
// The identifiers are those of the forms' translation tables; in the Qt Linguist files each
// message carries its identifier as its disambiguation comment.
namespace norvane::client {

namespace main_window {
enum Message : int {
    IDS_7 = 7,
    IDS_12 = 12,
    IDS_15 = 15,
    IDS_16 = 16,
    IDS_17 = 17,
    IDS_18 = 18,
    IDS_28 = 28,
    IDS_29 = 29,
    IDS_87 = 87,
    IDS_88 = 88,
    IDS_89 = 89,
    IDS_92 = 92,
    IDS_93 = 93,
    IDS_95 = 95,
    IDS_97 = 97,
    IDS_98 = 98,
    IDS_102 = 102,
    IDS_106 = 106,
    IDS_107 = 107,
    IDS_108 = 108,
    IDS_109 = 109,
    IDS_111 = 111,
    IDS_112 = 112,
    IDS_120 = 120,
    IDS_200 = 200,
    IDS_201 = 201,
    IDS_202 = 202,
    IDS_203 = 203,
};
QString message(Message id);
}  // namespace main_window

namespace about_box {
enum Message : int { IDS_0 = 0 };
QString message(Message id);
}  // namespace about_box

namespace add_server_dialog {
enum Message : int { IDS_0 = 0, IDS_1 = 1 };
QString message(Message id);
}  // namespace add_server_dialog

}  // namespace norvane::client
