#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace norvane::client {

// The value of the TIFF Compression tag for a `cmb_TIFF` entry text; any other text, also no
// entry at all, means no compression.
std::int32_t TiffCompressionCode(std::string_view entryText);

// The name stamp from the local date and time text: ":" and "/" cannot stand in a file name.
std::string nameStamp(std::string dateTimeText);

// Page file names. `folder` is used as typed; nothing is removed or added at its end.
std::string singleJobFileName(std::string_view folder, std::string_view stamp,
                              std::string_view fileType);
std::string feederPageFileName(std::string_view folder, std::int32_t page, std::string_view stamp,
                               std::string_view fileType);
std::string feederDocumentFileName(std::string_view folder, std::string_view stamp,
                                   std::string_view fileType);

// `name` with " (n)" before its extension, for n = 2, 3, ...; n of 1 gives `name` itself.
std::string numberedFileName(std::string_view name, int n);

// The name stamp of the sortable names: the local date and time as year-month-day_hours-minutes-
// seconds, "2027-01-04_18-26-44", whatever the user's regional formats.
std::string sortableStamp(std::time_t time);

// The sortable names, chosen in the settings: they sort by time, and a feeder run's pages by
// their number after the run's stamp, zero-padded ("img_2027-01-04_18-26-44_007.JPG").
std::string sortableFeederPageFileName(std::string_view folder, std::int32_t page,
                                       std::string_view runStamp, std::string_view fileType);

}  // namespace norvane::client
