#pragma once

#include "server/delivery/sender.h"

namespace norvane::server::delivery {

// E-mail over SMTP: one message a job, its files attached (base64) beside a line of text, from
// the destination's sender to its recipients, with its subject pattern filled in. STARTTLS is
// required where it is chosen (a server that does not offer it fails the attempt); "tls" speaks
// TLS from the first byte (SMTPS, port 465), "none" nothing (port 25). The server's certificate is
// checked against the system's authorities.
class MailSender : public Sender {
  public:
    explicit MailSender(const ReadyDestination& destination);
    SendOutcome send(SpoolRecord& job, std::stop_token stop) override;

  private:
    const ReadyDestination& destination_;
    std::string url_;
};

}  // namespace norvane::server::delivery
