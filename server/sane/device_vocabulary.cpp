/*
 * Chooses scan modes and sources from the strings a backend offers, by substring tests on
 * lower-cased copies. modeFor keeps the mode that modeRank scores lowest; feederSource filters
 * with the source predicates and then ranks what remains. Both compare with a strict less-than, so
 * the first of equals wins, and both return the backend's own spelling.
 */
#include "server/sane/device_vocabulary.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "server/scanner/scanner_access.h"

namespace norvane::server {

namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Only `text` is lowered, so `part` must be given in lower case to match at all.
bool contains(const std::string& text, const char* part) {
    return lowered(text).find(part) != std::string::npos;
}

bool containsAny(const std::string& text, std::initializer_list<const char*> parts) {
    return std::any_of(parts.begin(), parts.end(),
                       [&](const char* part) { return contains(text, part); });
}

// Serves as the score of a mismatch and as the starting best score, so a mismatch can never be
// chosen.
constexpr int kNotThisType = std::numeric_limits<int>::max();

// How well a mode fits a pixel type: 0 is SANE's own name, higher is a poorer fit.
int modeRank(std::int32_t pixelType, const std::string& mode) {
    const std::string name = lowered(mode);
    const bool dotted = containsAny(name, {"halftone", "dither", "error diffusion", "diffusion"});
    const bool colour = containsAny(name, {"color", "colour"});
    const bool gray = containsAny(name, {"gray", "grey"});
    // Dotted modes count as line art unless they name gray or colour: "Halftone" does, "Color
    // Halftone" does not.
    const bool lineArt =
        containsAny(name, {"lineart", "line art", "binary", "black & white", "black and white",
                           "black/white", "bw", "halftone", "dither"}) &&
        !colour && !gray;
    if (pixelType == kPixelRgb) {
        if (!colour) {
            return kNotThisType;
        }
        if (name == "color") {
            return 0;
        }
        if (dotted || contains(name, "fast")) {
            return 3;
        }
        // "Color" scores 0, "24bit Color" 1, "48bit Color" 2 and "Color Halftone" 3.
        return containsAny(name, {"24", "true"}) ? 1 : 2;
    }
    if (pixelType == kPixelGray) {
        if (!gray || colour) {
            return kNotThisType;
        }
        if (name == "gray") {
            return 0;
        }
        // "Gray" scores 0, "True Gray" and "Grayscale" 1, "16 bit Gray" 2 and "Gray Halftone" 3.
        return dotted ? 3 : containsAny(name, {"true", "scale"}) || name == "grey" ? 1 : 2;
    }
    if (pixelType == kPixelBlackWhite) {
        if (!lineArt) {
            return kNotThisType;
        }
        return name == "lineart" ? 0 : dotted ? 2 : 1;
    }
    return kNotThisType;
}

}  // namespace

std::string modeFor(std::int32_t pixelType, const std::vector<std::string>& modes) {
    std::string best;
    int bestRank = kNotThisType;
    for (const std::string& mode : modes) {
        const int rank = modeRank(pixelType, mode);
        if (rank < bestRank) {
            best = mode;
            bestRank = rank;
        }
    }
    return best;
}

// A source called just "Duplex" is a feeder too, but there the whole name has to match.
bool isFeederSource(const std::string& source) {
    return containsAny(source, {"adf", "feeder", "automatic document"}) ||
           lowered(source) == "duplex";
}

bool isDuplexSource(const std::string& source) {
    return contains(source, "duplex");
}

bool isTransparencySource(const std::string& source) {
    return containsAny(source,
                       {"transparen", "film", "slide", "negative", "positive", "tma", "tpu"});
}

std::string flatbedSource(const std::vector<std::string>& sources) {
    const auto found = std::find_if(sources.begin(), sources.end(), [](const std::string& s) {
        return !isFeederSource(s) && !isTransparencySource(s);
    });
    return found == sources.end() ? std::string() : *found;
}

std::string feederSource(const std::vector<std::string>& sources, bool bothSides) {
    std::string best;
    int bestRank = kNotThisType;
    for (const std::string& source : sources) {
        // The duplex test must equal the request, so "ADF Duplex" is never offered for one side,
        // nor "ADF" for both.
        if (!isFeederSource(source) || isDuplexSource(source) != bothSides) {
            continue;
        }
        // Card slots and back-only feeds scan something else than the page's front.
        const int rank = containsAny(source, {"back", "card"}) ? kNotThisType - 1
                         : contains(source, "front")           ? 1
                                                               : 0;
        if (rank < bestRank) {
            best = source;
            bestRank = rank;
        }
    }
    // The rank just below kNotThisType marks a last resort, given out for two-sided requests only.
    // For one side, "ADF Back" alone yields an empty string, while "ADF Front" beside it wins with
    // rank 1.
    return bestRank == kNotThisType - 1 && !bothSides ? std::string() : best;
}

}  // namespace norvane::server
