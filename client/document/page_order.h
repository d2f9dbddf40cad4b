#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace norvane::client::document {

// One page of an edited document: which page of the stored one it is, and how many quarter
// turns clockwise it is to be rotated (0 to 3).
struct EditedPage {
    int source = 0;
    int quarterTurns = 0;
    bool operator==(const EditedPage&) const = default;
};

// The edited document, page by page; a stored page that is not listed is deleted. Each stored
// page is listed at most once.
using PageOrder = std::vector<EditedPage>;

// The pages of a document of `count` pages as they are.
PageOrder unchangedOrder(int count);
bool isUnchanged(const PageOrder& order, int count);

// A document could not be read or written back; the stored file is as it was.
class DocumentError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace norvane::client::document
