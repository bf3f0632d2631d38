#pragma once
// What the control socket's snapshot and views commands do, callable on
// their own. Both run on the application's main loop: from another thread
// they wait for it (a few seconds at most), on it they run at once.
#include <cstdint>
#include <string>

#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace velmora::ui {

class View;

// {"window":N,"path":"/abs/file.png"} with an optional "scale" (1): draws
// the window and writes it as PNG; answers "width" and "height" in pixels.
Result<json::Object> snapshotCommand(const json::Object& command);
// {"window":N}: the window's view tree.
Result<json::Object> viewsCommand(const json::Object& command);

// One view and its subviews: class, frame in window coordinates, hidden,
// alpha, text, symbol, tool tip, the backing layer's basics.
json::Value describeViewTree(const View& view);

}  // namespace velmora::ui
