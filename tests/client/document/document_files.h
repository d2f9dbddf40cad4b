#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace norvane::testing {

// Small documents whose pages can be told apart, for the document view's tests: page k of n is
// a grey picture of 40 x 56 pixels whose left half is of level 40·k and right half of 255 − 40·k.

// A PDF with one picture per page (Flate-compressed grey), written with qpdf.
void writePdfPages(const std::filesystem::path& file, int pages);
// A TIFF with one directory per page, in the given compression (COMPRESSION_NONE, _LZW,
// _ADOBE_DEFLATE, _JPEG, _PACKBITS).
void writeTiffPages(const std::filesystem::path& file, int pages, int compression);

// The pages of a PDF as pdftoppm draws them (grey PGM bytes, one string per page), or of a TIFF
// as libtiff decodes its strips (as stored, not turned by the Orientation tag).
std::vector<std::string> pdfPagePixels(const std::filesystem::path& file);
std::vector<std::string> tiffPagePixels(const std::filesystem::path& file);
// Each page's Orientation tag (1 when it has none) and the /Rotate of each PDF page.
std::vector<int> tiffOrientations(const std::filesystem::path& file);
std::vector<int> pdfRotations(const std::filesystem::path& file);

// The exit status of a shell command, its output dropped.
int run(const std::string& command);

}  // namespace norvane::testing
