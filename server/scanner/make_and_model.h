#pragma once

#include <string>

namespace norvane::server {

// A maker's or model's name as people are shown it: underscores as blanks, no blanks at either
// end ("Noname", "frontend-tester").
std::string tidiedName(const std::string& name);

// The maker and model as eSCL shows them, and as a settings section names every device of them:
// "Fujitsu fi-7160"; the model alone where it begins with the maker's name ("HP ScanJet 200"
// from "HP" and "HP ScanJet 200"); the maker alone without a model; empty without either.
std::string makeAndModel(const std::string& vendor, const std::string& model);

}  // namespace norvane::server
