#pragma once

#include <memory>

#include "server/imaging/image_format.h"

namespace norvane::server {

class ImageEncoder;

// What the pages of an image file pass through between their rows' source and the encoder of the
// file's format: the document stage above this layer (pages straightened, cropped, turned upright
// and recognised). It wraps the encoder the format chose when the file is made, so that every way
// into an image file (a device's rows as they come, an image in memory) takes it alike.
class PageStage {
  public:
    virtual ~PageStage() = default;
    // The encoder the file's pages go to in place of `encoder`, passing them on to it; `encoder`
    // itself when the stage has nothing to do for files of `format`.
    virtual std::unique_ptr<ImageEncoder> wrap(std::unique_ptr<ImageEncoder> encoder,
                                               ImageFormat format) const = 0;
};

}  // namespace norvane::server
