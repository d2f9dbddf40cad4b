/*
 * Builds one MIME message for a job and sends it over SMTP with libcurl. The constructor settles
 * scheme and port once; each send then sets up a transfer of its own with security, login,
 * envelope, headers, text and attachments, and performs it. The files are marked as delivered
 * together and only after success, so a failed attempt adds no marks. libcurl does not copy the
 * recipient and header lists or the message, so these must live until the transfer has run.
 */
#include "server/delivery/mail_sender.h"

#include <string.h>
#include <unistd.h>

#include <memory>

#include "server/delivery/curl_transfer.h"
#include "server/delivery/mail_text.h"

namespace norvane::server::delivery {

namespace {

std::string hostName() {
    char name[256] = {};
    // The last byte is held back and stays zero, because a name cut to fit need not be terminated.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name;
}

bool hasPort(const std::string& server) {
    const std::size_t colon = server.rfind(':');
    // An IPv6 address in brackets has colons of its own: "[::1]" ends with the bracket and so has
    // no port, while "[::1]:25" has one. An empty server has no colon, so back() is not reached
    // for it.
    return colon != std::string::npos && server.back() != ']';
}

}  // namespace

// Only a reference to the destination is kept, so it must outlive the sender.
MailSender::MailSender(const ReadyDestination& destination) : destination_(destination) {
    const Destination& settings = destination.settings;
    const char* defaultPort = ":587";
    if (settings.security == MailSecurity::Tls) {
        url_ = "smtps://";
        defaultPort = ":465";
    } else {
        url_ = "smtp://";
        defaultPort = settings.security == MailSecurity::None ? ":25" : ":587";
    }
    // With Tls, "relay" gets ":465" added, while "relay:2525" keeps the port it names.
    url_ += settings.server + (hasPort(settings.server) ? "" : defaultPort);
}

SendOutcome MailSender::send(SpoolRecord& job, std::stop_token stop) {
    const Destination& settings = destination_.settings;
    CurlTransfer transfer("smtp,smtps", stop);
    CURL* curl = transfer.handle();
    curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
    // This option governs the upgrade of a plain connection. Tls needs none, since smtps encrypts
    // from the start; for StartTls, ALL makes the transfer fail rather than go on unencrypted.
    curl_easy_setopt(curl, CURLOPT_USE_SSL,
                     settings.security == MailSecurity::StartTls
                         ? static_cast<long>(CURLUSESSL_ALL)
                         : static_cast<long>(CURLUSESSL_NONE));
    if (!settings.login.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, settings.login.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, destination_.secret.c_str());
    }
    // The envelope takes bare addresses in angle brackets, while the From and To headers keep the
    // settings' full text with any display name.
    const std::string from = "<" + mailAddress(settings.from) + ">";
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    CurlList recipients;
    std::string toHeader = "To: ";
    for (const std::string& to : settings.to) {
        const std::string address = "<" + mailAddress(to) + ">";
        // The append returns the head of the list, which is new for the first recipient, so
        // ownership is let go before the call and taken back after it.
        recipients.reset(curl_slist_append(recipients.release(), address.c_str()));
        // "To: " is 4 characters long, so anything longer already holds a recipient and needs a
        // comma.
        toHeader += (toHeader.size() > 4 ? ", " : "") + to;
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients.get());

    const std::string host = hostName();
    const std::string subject = destination_.subject.expand(jobFacts(job));
    CurlList headers(curl_slist_append(nullptr, ("Date: " + mailDate(job.handedOver)).c_str()));
    // The list copies each string, so the temporaries may go at once, and appending to a list that
    // has entries leaves its head unchanged.
    curl_slist_append(headers.get(), ("From: " + settings.from).c_str());
    curl_slist_append(headers.get(), toHeader.c_str());
    curl_slist_append(headers.get(), ("Subject: " + headerText(subject)).c_str());
    curl_slist_append(headers.get(), ("Message-ID: <" + job.id + "." +
                                      std::to_string(job.attempts) + ".norvane@" + host + ">")
                                         .c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

    CurlMime message(curl_mime_init(curl));
    std::string text = "Scanned with " + job.scanner + " (" + mailDate(job.handedOver) + ")";
    text += job.who.empty() ? ".\r\n" : " for " + job.who + ".\r\n";
    curl_mimepart* body = curl_mime_addpart(message.get());
    curl_mime_data(body, text.c_str(), CURL_ZERO_TERMINATED);
    curl_mime_type(body, "text/plain; charset=UTF-8");
    curl_mime_encoder(body, "quoted-printable");
    for (const SpooledFile& file : job.files) {
        const std::string mediaType(mediaTypeOfName(file.name));
        curl_mimepart* attachment = curl_mime_addpart(message.get());
        // The content is read while the transfer runs, so the spooled file must stay in place
        // until then.
        if (curl_mime_filedata(attachment, file.path.c_str()) != CURLE_OK) {
            return {false, "cannot read " + file.path.string()};
        }
        // Replaces the spool file's name that the call above set; only the last part is used, as
        // the job's name may have folders in it.
        curl_mime_filename(attachment, std::filesystem::path(file.name).filename().c_str());
        curl_mime_type(attachment, mediaType.c_str());
        curl_mime_encoder(attachment, "base64");
    }
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, message.get());

    if (const auto failure = transfer.perform()) {
        return {false, "the mail to " + settings.server + " failed: " + *failure};
    }
    for (SpooledFile& file : job.files) {
        file.delivered = true;
    }
    std::string to;
    for (const std::string& recipient : settings.to) {
        to += (to.empty() ? "" : ", ") + mailAddress(recipient);
    }
    return {true, "mailed to " + to + " through " + settings.server};
}

}  // namespace norvane::server::delivery
