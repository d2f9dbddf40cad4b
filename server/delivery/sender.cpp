/*
 * Chooses the Sender for a destination's kind and gathers from a job's record the facts its name
 * patterns are filled with.
 */
#include "server/delivery/sender.h"

#include "server/delivery/command_sender.h"
#include "server/delivery/folder_sender.h"
#include "server/delivery/mail_sender.h"
#include "server/delivery/paperless_sender.h"

namespace norvane::server::delivery {

NameFacts jobFacts(const SpoolRecord& job, int page) {
    NameFacts facts;
    // The time comes from the record and not from the clock, so a later attempt at the same job
    // gets the same facts.
    const std::time_t time = job.handedOver;
    ::localtime_r(&time, &facts.time);
    facts.number = job.number;
    facts.scanner = job.scanner;
    facts.destination = job.destination;
    facts.page = page;
    return facts;
}

std::unique_ptr<Sender> makeSender(const ReadyDestination& destination, SenderLog log) {
    switch (destination.settings.kind) {
        case DestinationKind::Folder:
        case DestinationKind::PaperlessFolder:
            return std::make_unique<FolderSender>(destination);
        case DestinationKind::Paperless:
            return std::make_unique<PaperlessSender>(destination);
        case DestinationKind::Mail:
            return std::make_unique<MailSender>(destination);
        // Leaves the switch for the return below it, which also gives the function a result on
        // every path; only this sender receives the log.
        case DestinationKind::Command:
            break;
    }
    return std::make_unique<CommandSender>(destination, std::move(log));
}

}  // namespace norvane::server::delivery
