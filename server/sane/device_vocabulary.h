#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norvane::server {

// How backends name their scan modes and sources, read from the values they offer. SANE fixes
// the option names ("mode", "source") and suggests values ("Lineart", "Gray", "Color",
// "Flatbed"), but backends spell them their own way: "Binary", "Black & White", "Halftone",
// "True Gray", "Grayscale", "24bit Color", "48bit Color", "FlatBed", "Document Table", "ADF",
// "ADF Front", "Automatic Document Feeder(left aligned,Duplex)", "Transparency Unit", ...
// Letter case never matters.

// The mode that scans `pixelType` (kPixelBlackWhite, kPixelGray, kPixelRgb); empty when the
// device has none. Among several, the one SANE names itself wins, then the plainest: line art
// before halftone and dithering, real gray levels before gray made of dots, 24-bit colour
// before deeper or faster colour.
std::string modeFor(std::int32_t pixelType, const std::vector<std::string>& modes);

bool isFeederSource(const std::string& source);
bool isDuplexSource(const std::string& source);
// Film and slide units lie on the flatbed but light the page from behind: no source for paper.
bool isTransparencySource(const std::string& source);

// The flatbed among `sources` (the first source for paper that is no feeder); empty when none.
std::string flatbedSource(const std::vector<std::string>& sources);
// The feeder source that scans one side (its front; never the back alone) or both sides;
// empty when none.
std::string feederSource(const std::vector<std::string>& sources, bool bothSides);

}  // namespace norvane::server
