#include <string_view>
#include <vector>

#include "server/documents/ocr_worker.h"

// Serves OCR requests as the server program does when run with its worker option.
int main(int argc, char* argv[]) {
    if (argc < 2 || argv[1] != norvane::server::kOcrWorkerOption) {
        return 2;
    }
    return norvane::server::runOcrWorker(std::vector<std::string_view>(argv + 2, argv + argc));
}
