#pragma once
// The Android KeyEvent key code and meta state for a key of our own vocabulary.
#include <cstdint>

#include "input_domain/input_events.hpp"

namespace velmora::share::AndroidKeyCodeMapper {

uint16_t keyCode(input::SemanticKey key);
uint32_t metaState(input::InputModifiers modifiers);

}  // namespace velmora::share::AndroidKeyCodeMapper
