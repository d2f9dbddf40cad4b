#pragma once

#include <string>
#include <vector>

#include "server/documents/ocr_worker.h"
#include "tests/source_tree.h"

namespace norvane::testing {

// The command of the test worker program (ocr_test_worker.cpp) with `limits`.
inline std::vector<std::string> testWorkerCommand(const server::OcrWorkerLimits& limits = {}) {
    return server::OcrWorker::workerCommand((buildTree() / "bin" / "ocr_test_worker").string(),
                                            limits);
}

}  // namespace norvane::testing
