/*
 * Turns message numbers into text in the active language. Each form has its own constant table of
 * number, English source and disambiguation tag, and its own translation context. The three public
 * functions differ only in the context and table they hand to lookUp, which finds the entry and
 * asks Qt for the translation. Numbers need to be unique only within one table: 0 occurs in both
 * the about box's and the add-server dialog's. No translated text is kept, so a caller that wants
 * the new language after a switch has to ask again.
 */
#include "client/app/messages.h"

#include <QCoreApplication>
#include <algorithm>
#include <iterator>

namespace norvane::client {

namespace {

// Holds only pointers to string literals, which live as long as the program, so the tables need no
// construction at run time. The identifier is part of the translation key: changing it detaches
// the message from its entry in the translation files.
struct MessageEntry {
    int id;
    const char* text;
    const char* identifier;
};

// Receives what QT_TRANSLATE_NOOP3 expands to, a braced pair of source and comment, so the field
// order must stay. The macro drops its context argument, which serves only the tool that collects
// the texts; the context used at run time comes from the constants below.
struct TranslatableText {
    const char* source;
    const char* comment;
};

// Joins a number to the macro's pair: entry 15 becomes {15, "Ready", "IDS_15"}. It is constexpr so
// that the tables can be too.
constexpr MessageEntry entry(int id, TranslatableText text) {
    return {id, text.source, text.comment};
}

// Taking the array by reference lets the compiler deduce N, so one function serves tables of
// different lengths and no count has to be kept in step when a message is added.
template <std::size_t N>
QString lookUp(const char* context, const MessageEntry (&table)[N], int id) {
    // A linear search, so entries may stand in any order. With a duplicate number the first entry
    // wins and the later one is never reached.
    const auto found = std::find_if(std::begin(table), std::end(table),
                                    [id](const MessageEntry& e) { return e.id == id; });
    // A number without an entry gives a null string, not an error: an identifier added without its
    // table row shows up as blank text.
    if (found == std::end(table)) {
        return {};
    }
    // Context, source text and identifier together select the translation. If no installed
    // translator has a match, Qt returns the English source, so a found entry still yields
    // readable text.
    return QCoreApplication::translate(context, found->text, found->identifier);
}

// The contexts are the forms' class names, so that each form's texts and messages form one table.
constexpr const char* kMainContext = "norvane::client::ClientMainWindow";
// Must equal the first macro argument in kAboutBoxMessages letter for letter; otherwise
// translations are collected under one context and looked up under another, and the English text
// appears.
constexpr const char* kAboutContext = "norvane::client::AboutBox";
// The same agreement is needed with kAddServerDialogMessages. The separate context also keeps this
// form's IDS_0 apart from the about box's.
constexpr const char* kAddServerContext = "norvane::client::AddServerDialog";

// clang-format off
constexpr MessageEntry kMainWindowMessages[] = {
    entry(7, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", "Please add at least one server scanner plugged to", "IDS_7")),
    entry(12, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", "Receiving scanner's list from server ", "IDS_12")),
    entry(15, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", "Ready", "IDS_15")),
    entry(16, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", "This server doesn't have any TWAIN devices or TWAIN operation error on server", "IDS_16")),
    entry(17, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", "Can't communicate with server. Check your server and network connections", "IDS_17")),
    entry(18, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", "Selected server busied by another user. Try another server or wait please.", "IDS_18")),
    entry(28, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", "Delete selected server from list?", "IDS_28")),
    entry(29, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", "Deleting server", "IDS_29")),
    entry(87, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", "Starting scanning from remote scanner", "IDS_87")),
    entry(88, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", "Selected folder doesn't exists", "IDS_88")),
    entry(89, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", "Error", "IDS_89")),
    entry(92, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", "Connecting", "IDS_92")),
    entry(93, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", "Sending parameters to server", "IDS_93")),
    entry(95, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", "Start scanning with Timer", "IDS_95")),
    entry(97, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", "Scanning from remote ", "IDS_97")),
    entry(98, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", " at ", "IDS_98")),
    entry(102, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", "Start scanning from automatic document feeder", "IDS_102")),
    entry(106, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", "Connecting to remote (", "IDS_106")),
    entry(107, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", ") server", "IDS_107")),
    entry(108, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", "Connected to remote (", "IDS_108")),
    entry(109, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", ") server. Open scanner", "IDS_109")),
    entry(111, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", "Sending parameters", "IDS_111")),
    // Part of a page file name: it has no Russian text, so both languages share it.
    entry(112, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", "/img-", "IDS_112")),
    // A scan that ended well with nothing to store: a document finished before its first page,
    // an empty feeder, no repetitions.
    entry(120, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", "No page was scanned: nothing was stored", "IDS_120")),
    entry(200, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", "The server stopped answering. Check the server and try again.", "IDS_200")),
    entry(201, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", "The connection to the server was lost. Check your server and network connections", "IDS_201")),
    entry(202, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", "The server sent an empty file: no page was stored", "IDS_202")),
    entry(203, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", "The server's answer is not valid. Check the server's version", "IDS_203")),
    entry(204, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", "Cancelled", "IDS_204")),
    // What the attempt to connect met, after IDS_17: the computer's name or address, its port,
    // the connect limit in seconds.
    entry(205, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", " (no computer is known by the name %1)", "IDS_205")),
    entry(206, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", " (%1 refused the connection: no server listens on port %2)", "IDS_206")),
    entry(207, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", " (%1 did not answer within %2 s)", "IDS_207")),
    entry(208, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", " (there is no route to %1)", "IDS_208")),
    // The file type; the size of the file, the free space (both in MB) and the folder.
    entry(209, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", "The server sent a file that is no %1 file: it was removed", "IDS_209")),
    entry(210, QT_TRANSLATE_NOOP3("norvane::client::ClientMainWindow", "The file of %1 MB does not fit in the %2 MB free in %3: nothing was written", "IDS_210")),
};

// The source text is part of the lookup key, trailing blank included, so trimming it here would
// miss the existing translation.
constexpr MessageEntry kAboutBoxMessages[] = {
    // The English text ends in a blank; the Russian one has none.
    entry(0, QT_TRANSLATE_NOOP3("norvane::client::AboutBox", "v. ", "IDS_0")),
};

// The numbers pair with the enum in the header: 0 is kNoServerGiven and 1 is kError.
constexpr MessageEntry kAddServerDialogMessages[] = {
    entry(0, QT_TRANSLATE_NOOP3("norvane::client::AddServerDialog", "You haven't specified server name or address", "IDS_0")),
    entry(1, QT_TRANSLATE_NOOP3("norvane::client::AddServerDialog", "Error", "IDS_1")),
};
// clang-format on

}  // namespace

// Returns the text with its placeholders unfilled; the caller supplies the values, for example
// three for message 210. Some entries are fragments to be joined around a value, such as 106 and
// 107.
QString main_window::message(messages::Id id) {
    return lookUp(kMainContext, kMainWindowMessages, id);
}

// Message here is about_box::Message, because a parameter is looked up in the namespace of the
// function being defined.
QString about_box::message(Message id) {
    return lookUp(kAboutContext, kAboutBoxMessages, id);
}

// Its Message is a distinct enum, so passing the about box's identifier here does not compile,
// although both are plain numbers underneath.
QString add_server_dialog::message(Message id) {
    return lookUp(kAddServerContext, kAddServerDialogMessages, id);
}

}  // namespace norvane::client
