#pragma once

// The main window's messages, shown by the window itself and, through its status panel, by the
// scan job and the list query. Each keeps the number it has in the window's translation table:
// the Qt Linguist files carry "IDS_<number>" as each message's disambiguation comment.
namespace norvane::client::messages {

enum Id : int {
    kAddAServer = 7,
    kReceivingScannerList = 12,
    kReady = 15,
    kNoDevicesOnServer = 16,
    kCannotReachServer = 17,
    kServerBusy = 18,
    kDeleteServerQuestion = 28,
    kDeletingServer = 29,
    kStartingScan = 87,
    kFolderMissing = 88,
    kError = 89,
    kConnecting = 92,
    kSendingParametersToServer = 93,
    kStartingTimedScan = 95,
    kScanningFrom = 97,
    kScanningAt = 98,
    kStartingFeederScan = 102,
    kConnectingTo = 106,
    kClosingConnectingTo = 107,
    kConnectedTo = 108,
    kOpeningScanner = 109,
    kSendingParameters = 111,
    kPageFilePrefix = 112,
    // Messages of this program beyond the original tables.
    kNothingScanned = 120,
    kServerStoppedAnswering = 200,
    kConnectionLost = 201,
    kEmptyFile = 202,
    kInvalidReply = 203,
    kCancelled = 204,
    // Why no connection could be made, after kCannotReachServer.
    kNoSuchHost = 205,
    kConnectionRefused = 206,
    kNoAnswer = 207,
    kNoRoute = 208,
    // A received file refused.
    kWrongFileType = 209,
    kFileDoesNotFit = 210,
};

}  // namespace norvane::client::messages
