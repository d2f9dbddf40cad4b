#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace norvane::testing {

// What the code under test writes to std::cerr while this object lives.
class CapturedStandardError {
  public:
    CapturedStandardError() : original_(std::cerr.rdbuf(captured_.rdbuf())) {}
    ~CapturedStandardError() { std::cerr.rdbuf(original_); }
    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;

    std::string text() const { return captured_.str(); }

  private:
    std::ostringstream captured_;
    std::streambuf* original_;
};

}  // namespace norvane::testing
