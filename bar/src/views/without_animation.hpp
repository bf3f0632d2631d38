#pragma once
// Layer work of the bar's views happens with implicit animation switched off,
// except where a view fades on purpose (the notch collar). This runs `body`
// in a transaction whose actions are disabled.
#include "platform/ui/layer.hpp"

namespace velmora::bar {

template <class Body>
void withoutAnimation(Body&& body) {
  ui::ScopedTransaction tx(/*disableActions=*/true);
  body();
}

}  // namespace velmora::bar
