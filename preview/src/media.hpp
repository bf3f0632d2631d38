#pragma once
// The shared media stand-ins (platform/) under the names this program uses.
#include "platform/media_asset.hpp"
#include "platform/media_writer.hpp"

namespace velmora::preview {

using platform::copyImage;
using platform::fitWithin;
using platform::ImageRequest;
using platform::loadDuration;
using platform::MediaSource;
using platform::MediaTime;
using platform::PixelSize;
using platform::RgbImage;
using platform::VideoWriter;
using platform::VideoWriterSettings;

}  // namespace velmora::preview
