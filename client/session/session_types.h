#pragma once

#include <QMetaType>

#include "client/core/preview_query.h"
#include "client/core/scan_job_driver.h"
#include "client/core/scanner_list_query.h"
#include "client/core/status_text.h"

// The core's values that travel between the worker thread and the interface thread.
Q_DECLARE_METATYPE(norvane::client::StatusText)
Q_DECLARE_METATYPE(norvane::client::JobOutcome)
Q_DECLARE_METATYPE(norvane::client::ScanJobSettings)
Q_DECLARE_METATYPE(norvane::client::ScannerListOutcome)
Q_DECLARE_METATYPE(norvane::client::PreviewOutcome)
