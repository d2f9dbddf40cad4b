#pragma once

#include <string>

#include "server/scanner/source_description.h"

namespace norvane::server::scanning {

// What people are shown for a device: its maker and model as SANE's list gives them ("Canon"
// and "CanoScan LiDE 220" become "Canon CanoScan LiDE 220"; a model that starts with its maker
// is not given the maker twice; underscores, which some backends use for blanks, become
// blanks). The SANE name when the device names neither.
std::string deviceTitle(const SourceDescription& description, const std::string& saneName);

// The maker and the model on their own, tidied as in the title (TXT keys "mfg" and "mdl").
std::string deviceMaker(const SourceDescription& description);
std::string deviceModel(const SourceDescription& description);

}  // namespace norvane::server::scanning
