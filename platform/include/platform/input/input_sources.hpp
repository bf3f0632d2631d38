#pragma once
// The simulated desktop's keyboard input sources: which are installed and
// enabled, which is current, selecting another, and the secure-event-input
// flag. One per process (`InputSources::shared()`).
//
//   auto& tis = InputSources::shared();
//   auto enabled = tis.list(false);                      // none: the listing failed
//   int32_t status = tis.select("com.apple.keylayout.German");  // 0, -50, or an injected status
//   tis.setSelectLag(std::chrono::milliseconds(150));    // later selections land that much later
//
// A selection lands at once, after the lag, or never (`setSelectLag(none)`).
// Each change of the current source posts
// kSelectedKeyboardInputSourceChanged to the desktop's workspace observers
// and, for an ASCII-capable source, makes it keyboard_layout's current
// ASCII-capable source, so hotkey texts resolve against its layout.
//
// Calls fail on request through the desktop's failNext:
// "TISCreateInputSourceList", "TISCopyCurrentKeyboardInputSource",
// "TISCopyCurrentASCIICapableKeyboardLayoutInputSource", "TISSelectInputSource".
// Thread-safe.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/input/keyboard_scenario.hpp"
#include "velmora/clock.hpp"

namespace velmora::platform::input {

inline constexpr const char* kSelectedKeyboardInputSourceChanged =
    "com.apple.Carbon.TISNotifySelectedKeyboardInputSourceChanged";
inline constexpr int32_t kParamErr = -50;

// A source as a listing or a query gives it.
struct InputSourceRef {
  uint64_t ref = 0;
  InputSourceSpec spec;
};

struct InputSourcesCore;

class InputSources {
 public:
  explicit InputSources(SimDesktop& desktop, Clock& clock = system_clock());
  ~InputSources();
  InputSources(const InputSources&) = delete;
  InputSources& operator=(const InputSources&) = delete;

  // The process's sources, on SimDesktop::shared(), from the scenario file
  // (the defaults of KeyboardScenario otherwise).
  static InputSources& shared();

  // Replaces the sources; `current` none: no current source. The current
  // ASCII-capable source is the current one when it is ASCII-capable, else
  // the first enabled one that is. A pending selection is dropped, the lag
  // and secure input are cleared; nothing is posted.
  void load(std::vector<InputSourceSpec> sources, std::optional<std::string> current);

  // The enabled sources, or every installed one.
  std::optional<std::vector<InputSourceRef>> list(bool includeAllInstalled) const;
  std::optional<InputSourceRef> currentKeyboardSource() const;
  std::optional<InputSourceRef> currentAsciiCapableSource() const;
  // The source's identifier property; none when the source has none.
  static std::optional<std::string> sourceId(const InputSourceRef& source);

  // 0 when accepted, kParamErr for a source that is not installed or cannot
  // be selected, or the injected status (nothing changes then).
  int32_t select(const InputSourceRef& source);
  int32_t select(std::string_view id);
  // How long an accepted selection takes to land; none: it never does.
  void setSelectLag(std::optional<Nanos> lag);

  bool secureEventInput() const;
  void setSecureEventInput(bool on);

  // Every source and the current one, without failures (the control socket).
  std::vector<InputSourceRef> all() const;
  std::optional<std::string> currentId() const;
  std::optional<std::string> currentAsciiCapableId() const;

 private:
  std::shared_ptr<InputSourcesCore> core_;
};

}  // namespace velmora::platform::input
