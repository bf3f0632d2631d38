#pragma once
// Layer trees bound to desktop windows by LayerHost, for the renderer.
#include <cstdint>
#include <map>
#include <mutex>

#include "platform/ui/layer.hpp"

namespace velmora::ui::detail {

// Held while a bound tree is drawn, so its host cannot end meanwhile.
std::mutex& hostRegistryMutex();
std::map<uint32_t, LayerRef>& hostRegistry();

}  // namespace velmora::ui::detail
