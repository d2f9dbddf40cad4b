/*
 * Keeps the option state consistent by letting each setter store a value and then run that
 * control's rule, which may call further setters. Unticking or ticking multiple documents cascades
 * to the feeder, the timer and the format list; colour mode and format correct each other so that
 * black/white never stays paired with JPG. The cascades end because each correction removes the
 * condition that started it. The functions work only on the state passed in, and the lists they
 * copy from are constant.
 */
#include "client/core/option_rules.h"

namespace norvane::client {

namespace {

const char* const kJpgFormat = "JPG (JPEG)";
constexpr int kPngInFullList = 4;

// Inside the rules a control change runs the control's rule only when the state really changes,
// as a click would.
void changeAdf(ScanOptionState& state, bool checked) {
    if (state.adf.checked != checked) {
        setAdf(state, checked);
    }
}

void changeUseTimer(ScanOptionState& state, bool checked) {
    if (state.useTimer.checked != checked) {
        setUseTimer(state, checked);
    }
}

// False while no format is selected, since formatText() is then empty.
bool isBlackWhiteWithJpg(const ScanOptionState& state) {
    return state.colorMode == kBlackWhite && state.formatText() == kJpgFormat;
}

}  // namespace

ScanOptionState::ScanOptionState() : tiffCompressions(initialTiffCompressionList()) {}

std::string ScanOptionState::formatText() const {
    // Covers -1 as well as an index past the end of a list that has since become shorter.
    if (format < 0 || format >= static_cast<int>(formats.size())) {
        return {};
    }
    return formats[format];
}

const std::vector<std::string>& fullFormatList() {
    static const std::vector<std::string> list{"BMP (Windows Bitmap)",
                                               "GIF (Graphic Interchange Format)",
                                               "JPG (JPEG)",
                                               "PDF (Portable Document Format)",
                                               "PNG (Portable Network Graphics)",
                                               "TIFF (Tag Image File Format)"};
    return list;
}

const std::vector<std::string>& multipageFormatList() {
    static const std::vector<std::string> list{"PDF (Portable Document Format)",
                                               "TIFF (Tag Image File Format)"};
    return list;
}

const std::vector<std::string>& initialTiffCompressionList() {
    static const std::vector<std::string> list{
        "No compression",  "CCITT Huffman RLE", "CCITT Group 3 fax", "CCITT Group 4 fax",
        "LZW compression", "JPEG DCT",          "Generic RLE"};
    return list;
}

// Differs from the initial list by leaving out "JPEG DCT", so entries from index 5 on shift:
// "Generic RLE" is 5 here and 6 there.
const std::vector<std::string>& blackWhiteTiffCompressionList() {
    static const std::vector<std::string> list{"No compression",    "CCITT Huffman RLE",
                                               "CCITT Group 3 fax", "CCITT Group 4 fax",
                                               "LZW compression",   "Generic RLE"};
    return list;
}

const std::vector<std::string>& grayColorTiffCompressionList() {
    static const std::vector<std::string> list{"No compression", "LZW compression", "JPEG DCT",
                                               "Generic RLE"};
    return list;
}

void setMultiple(ScanOptionState& state, bool checked) {
    state.multiple.checked = checked;
    MultipleDocumentsRule(state);
}

void setAdf(ScanOptionState& state, bool checked) {
    state.adf.checked = checked;
    FeederRule(state);
}

void setUseTimer(ScanOptionState& state, bool checked) {
    state.useTimer.checked = checked;
    TimerRule(state);
}

// Writes both radio buttons together so that exactly one is checked. The format list depends on
// the choice and is rebuilt, which drops the selected format.
void selectOneFile(ScanOptionState& state, bool oneFile) {
    state.oneFile.checked = oneFile;
    state.multiFile.checked = !oneFile;
    FillFormatList(state);
}

void selectColorMode(ScanOptionState& state, int index) {
    state.colorMode = index;
    ColorModeRule(state);
}

void selectFormat(ScanOptionState& state, int index) {
    state.format = index;
    FormatRule(state);
}

void MultipleDocumentsRule(ScanOptionState& state) {
    const bool multiple = state.multiple.checked;
    // The radio buttons keep their selection while disabled.
    state.multiFile.enabled = multiple;
    state.oneFile.enabled = multiple;
    state.adf.enabled = multiple;
    state.autoScanGroupEnabled = multiple;
    // Unticking the feeder runs FeederRule, which enables the timer box. The single-document
    // branch below must therefore come later, or the timer would stay enabled.
    changeAdf(state, false);
    if (multiple) {
        state.useTimer.enabled = true;
    } else {
        // Unticked through the rule before it is disabled, so that the delay and quantity fields
        // are disabled along with it.
        changeUseTimer(state, false);
        state.useTimer.enabled = false;
        state.duplex.enabled = false;
        state.skipBlank.enabled = false;
    }
    FillFormatList(state);
}

void FeederRule(ScanOptionState& state) {
    const bool feeder = state.adf.checked;
    if (feeder) {
        // Feeder and timer exclude each other: with the timer ticked, ticking the feeder clears it
        // and locks its box until the feeder is off.
        changeUseTimer(state, false);
        state.useTimer.enabled = false;
    } else {
        state.useTimer.enabled = true;
        state.skipBlank.checked = false;
        state.duplex.checked = false;
    }
    state.duplex.enabled = feeder;
    state.skipBlank.enabled = feeder;
    // Set here too, because changeUseTimer() does not run TimerRule when the timer was already
    // unticked.
    state.timerFieldsEnabled = state.useTimer.checked;
}

void TimerRule(ScanOptionState& state) {
    state.timerFieldsEnabled = state.useTimer.checked;
}

void FillFormatList(ScanOptionState& state) {
    const bool multipage = state.multiple.checked && state.oneFile.checked;
    state.formats = multipage ? multipageFormatList() : fullFormatList();
    // An old index could name another format in the new list: 1 is GIF in the full list but TIFF
    // in the multipage one. Entry 0 is BMP or PDF, neither of which disturbs the colour mode.
    selectFormat(state, 0);
}

void ColorModeRule(ScanOptionState& state) {
    // The control changed last wins. Choosing black/white under JPG moves the format to PNG, while
    // choosing JPG under black/white moves the colour mode to gray in FormatRule.
    if (isBlackWhiteWithJpg(state)) {
        // Only the full list holds JPG, and its entry 4 is PNG.
        selectFormat(state, kPngInFullList);
    }
    FillTiffCompressionList(state);
}

void FormatRule(ScanOptionState& state) {
    if (isBlackWhiteWithJpg(state)) {
        // Ends after one round: ColorModeRule finds gray, leaves the format alone and only refills
        // the TIFF compression list.
        selectColorMode(state, kGray);
    }
    const std::string format = state.formatText();
    state.qualityFieldsEnabled = format.find("JPEG") != std::string::npos;
    state.tiffEnabled = format.find("TIFF") != std::string::npos;
}

void FillTiffCompressionList(ScanOptionState& state) {
    // With no colour mode selected (-1) the black/white list is used.
    const bool grayOrColor = state.colorMode == kGray || state.colorMode == kColor;
    state.tiffCompressions =
        grayOrColor ? grayColorTiffCompressionList() : blackWhiteTiffCompressionList();
    // The lists order their entries differently, so an index cannot be carried over; entry 0 is
    // "No compression" in each.
    state.tiffCompression = 0;
}

}  // namespace norvane::client
