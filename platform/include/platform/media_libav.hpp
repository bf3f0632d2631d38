#pragma once
// Small helpers every libav user here shares.
#include <string>

namespace velmora::platform {

// libav's description of an error code ("Invalid data found when processing input").
std::string avErrorText(int code);
// libav logs to standard error by default; this program reports only its own lines.
void silenceLibav();

}  // namespace velmora::platform
