#pragma once

#include <string>
#include <vector>

#include "server/documents/ocr_worker.h"
#include "tests/source_tree.h"

namespace norvane::testing {

// Whether this is a check build: a sanitizer's runtime maps more memory than a worker's limit
// allows, so workers there run without one.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// The workers' limits in tests: the default ones, without the memory limit in a check build.
inline server::OcrWorkerLimits testLimits() {
    server::OcrWorkerLimits limits;
    if (kSanitized) {
        limits.memoryBytes = 0;
    }
    return limits;
}

// The command of the test worker program (ocr_test_worker.cpp) with `limits`.
inline std::vector<std::string> testWorkerCommand(
    const server::OcrWorkerLimits& limits = testLimits()) {
    return server::OcrWorker::workerCommand((buildTree() / "bin" / "ocr_test_worker").string(),
                                            limits);
}

}  // namespace norvane::testing
