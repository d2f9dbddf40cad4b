#pragma once

#include <QImage>
#include <QSize>

#include "client/document/stored_document.h"

namespace norvane::client {

// A page of a stored document drawn to fit `box`, as a viewer shows it (a PDF page's /Rotate and
// a TIFF page's Orientation applied); a null image when it cannot be read.
QImage pageThumbnail(const document::StoredDocument::Page& page, const QSize& box);

}  // namespace norvane::client
