#pragma once

#include "server/delivery/sender.h"

namespace norvane::server::delivery {

// paperless-ngx through its API: each file is posted to /api/documents/post_document/ as the
// multipart field "document", with the destination's tags, correspondent and document type, and
// "Authorization: Token ...". A 2xx answer means paperless took the document for consumption (it
// answers the task's id). libcurl's "Expect: 100-continue" is turned off: it cost a second a file
// against a server that does not answer it.
class PaperlessSender : public Sender {
  public:
    explicit PaperlessSender(const ReadyDestination& destination);
    SendOutcome send(SpoolRecord& job, std::stop_token stop) override;

  private:
    SendOutcome post(const SpooledFile& file, std::stop_token stop) const;

    const ReadyDestination& destination_;
    std::string endpoint_;
};

}  // namespace norvane::server::delivery
