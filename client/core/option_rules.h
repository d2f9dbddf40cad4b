#pragma once

#include <string>
#include <vector>

namespace norvane::client {

// The enabled and checked state of one check box or radio button.
struct Toggle {
    bool enabled = false;
    bool checked = false;
};

// Colour-mode entries of the main window, by index.
enum ColorMode : int { kBlackWhite = 0, kGray = 1, kColor = 2 };

// Everything the option rules of the main window read and write. The window shows this state;
// the rules below keep it consistent whichever control changed and whoever changed it.
struct ScanOptionState {
    Toggle multiple{true, false};
    Toggle multiFile{false, true};
    Toggle oneFile{false, false};
    Toggle adf{false, false};
    Toggle duplex{false, false};
    Toggle skipBlank{false, false};
    Toggle useTimer{false, false};
    bool autoScanGroupEnabled = true;
    bool timerFieldsEnabled = false;  // lbl_Delay, edt_Delay, lbl_Quantity, edt_Quantity

    int colorMode = kGray;  // -1: none selected

    std::vector<std::string> formats;  // filled by FillFormatList at first show
    int format = -1;
    bool qualityFieldsEnabled = false;  // lbl_Compression, edt_Compression

    std::vector<std::string> tiffCompressions;
    // The first entry, "No compression", is what an unselected list sends too: shown, it keeps
    // the box from standing empty until the colour-mode rule first runs.
    int tiffCompression = 0;
    bool tiffEnabled = true;

    ScanOptionState();

    // The selected format entry's text, empty when none is selected.
    std::string formatText() const;
};

// The format entries; the scan job takes the file type from their first three characters.
const std::vector<std::string>& fullFormatList();
const std::vector<std::string>& multipageFormatList();

// The TIFF compression entries in their three forms.
const std::vector<std::string>& initialTiffCompressionList();
const std::vector<std::string>& blackWhiteTiffCompressionList();
const std::vector<std::string>& grayColorTiffCompressionList();

// Control changes. Each sets its control and runs the control's rule, also when the state was
// already as set: the settings load and the command line rely on that.
void setMultiple(ScanOptionState& state, bool checked);
void setAdf(ScanOptionState& state, bool checked);
void setUseTimer(ScanOptionState& state, bool checked);
void selectOneFile(ScanOptionState& state, bool oneFile);  // false selects rb_MultiFile
void selectColorMode(ScanOptionState& state, int index);
void selectFormat(ScanOptionState& state, int index);

// The rules themselves, each reading the state as it stands.
void MultipleDocumentsRule(ScanOptionState& state);
void FeederRule(ScanOptionState& state);
void TimerRule(ScanOptionState& state);
void FillFormatList(ScanOptionState& state);
void ColorModeRule(ScanOptionState& state);
void FormatRule(ScanOptionState& state);
void FillTiffCompressionList(ScanOptionState& state);

}  // namespace norvane::client
