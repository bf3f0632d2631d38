#pragma once
// The interfaces of the bar's modules. A module is a long-lived object that
// owns its views and data sources; the shell places its view, starts and
// stops it and asks it for a status line. Modules whose data can also come
// from the core socket implement CorePatchable.
#include <optional>
#include <string>

#include "platform/ui/view.hpp"
#include "velmora/json.hpp"

namespace velmora::bar {

class BarModule {
 public:
  virtual ~BarModule() = default;
  // The fixed identifier by which the set decides what runs.
  virtual const std::string& name() const = 0;
  // The same object on every read.
  virtual const ui::ViewRef& view() const = 0;
  virtual void start() = 0;
  // Harmless on an idle module.
  virtual void stop() = 0;
  virtual std::string statusLine() const = 0;
};

class CorePatchable {
 public:
  virtual ~CorePatchable() = default;
  // True while the core socket is connected: the module's own collector then
  // leaves the shown value alone.
  virtual void setCoreOwned(bool owned) = 0;
  // The `data` of one core envelope; shown when well formed, else ignored.
  virtual void applyCore(const std::optional<json::Value>& data) = 0;
};

}  // namespace velmora::bar
