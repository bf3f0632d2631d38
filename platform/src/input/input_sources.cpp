#include "platform/input/input_sources.hpp"

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/desktop_scenario.hpp"
#include "platform/keyboard_layout.hpp"

namespace velmora::platform::input {

struct InputSourcesCore {
  SimDesktop* desktop = nullptr;
  Clock* clock = nullptr;
  uint64_t listener = 0;

  mutable std::mutex m;
  std::vector<InputSourceRef> sources;
  std::optional<uint64_t> current, ascii;
  struct Pending {
    uint64_t ref = 0;
    std::optional<Nanos> due;  // none: it never lands
  };
  std::optional<Pending> pending;
  std::optional<Nanos> lag = Nanos(0);
  bool secure = false;
  uint64_t nextRef = 1;

  const InputSourceRef* findLocked(uint64_t ref) const {
    for (const auto& s : sources)
      if (s.ref == ref) return &s;
    return nullptr;
  }

  // Makes `ref` current (with `m` held); true when that changed anything.
  bool landLocked(uint64_t ref) {
    const InputSourceRef* s = findLocked(ref);
    if (!s || current == ref) return false;
    current = ref;
    if (s->spec.asciiCapable) {
      ascii = ref;
      keyboard::set_current_ascii_capable_source(keyboard::InputSource{s->spec.id, s->spec.layout});
    }
    return true;
  }

  void announce() const { desktop->postNotification({kSelectedKeyboardInputSourceChanged}); }

  // Lands a selection whose lag has passed.
  void settle() {
    bool changed = false;
    {
      std::lock_guard lock(m);
      if (pending && pending->due && clock->monotonic() >= *pending->due) {
        changed = landLocked(pending->ref);
        pending.reset();
      }
    }
    if (changed) announce();
  }
};

InputSources::InputSources(SimDesktop& desktop, Clock& clock) : core_(std::make_shared<InputSourcesCore>()) {
  core_->desktop = &desktop;
  core_->clock = &clock;
  // A fake clock's jumps land what fell due meanwhile.
  std::weak_ptr<InputSourcesCore> weak = core_;
  core_->listener = clock.add_listener([weak] {
    if (auto c = weak.lock()) c->settle();
  });
  auto defaults = KeyboardScenario::defaults();
  load(std::move(defaults.inputSources), std::move(defaults.currentInputSource));
}

InputSources::~InputSources() { core_->clock->remove_listener(core_->listener); }

InputSources& InputSources::shared() {
  static InputSources* instance = [] {
    auto* tis = new InputSources(SimDesktop::shared());
    // The desktop has already refused a scenario file it cannot use.
    if (auto sc = scenarioFromEnvironment(); sc && sc->keyboards)
      tis->load(sc->keyboards->inputSources, sc->keyboards->currentInputSource);
    return tis;
  }();
  return *instance;
}

void InputSources::load(std::vector<InputSourceSpec> sources, std::optional<std::string> current) {
  std::lock_guard lock(core_->m);
  core_->sources.clear();
  core_->current.reset();
  core_->ascii.reset();
  core_->pending.reset();
  core_->lag = Nanos(0);
  core_->secure = false;
  for (auto& spec : sources) core_->sources.push_back({core_->nextRef++, std::move(spec)});
  for (const auto& s : core_->sources)
    if (current && s.spec.id == *current) {
      core_->current = s.ref;
      break;
    }
  const InputSourceRef* cur = core_->current ? core_->findLocked(*core_->current) : nullptr;
  if (cur && cur->spec.asciiCapable)
    core_->ascii = cur->ref;
  else
    for (const auto& s : core_->sources)
      if (s.spec.enabled && s.spec.asciiCapable) {
        core_->ascii = s.ref;
        break;
      }
  const InputSourceRef* a = core_->ascii ? core_->findLocked(*core_->ascii) : nullptr;
  keyboard::set_current_ascii_capable_source(a ? std::optional(keyboard::InputSource{a->spec.id, a->spec.layout})
                                               : std::nullopt);
}

std::optional<std::vector<InputSourceRef>> InputSources::list(bool includeAllInstalled) const {
  core_->settle();
  if (core_->desktop->takeFailure("TISCreateInputSourceList")) return std::nullopt;
  std::lock_guard lock(core_->m);
  std::vector<InputSourceRef> out;
  for (const auto& s : core_->sources)
    if (includeAllInstalled || s.spec.enabled) out.push_back(s);
  return out;
}

std::optional<InputSourceRef> InputSources::currentKeyboardSource() const {
  core_->settle();
  if (core_->desktop->takeFailure("TISCopyCurrentKeyboardInputSource")) return std::nullopt;
  std::lock_guard lock(core_->m);
  const InputSourceRef* s = core_->current ? core_->findLocked(*core_->current) : nullptr;
  return s ? std::optional(*s) : std::nullopt;
}

std::optional<InputSourceRef> InputSources::currentAsciiCapableSource() const {
  core_->settle();
  if (core_->desktop->takeFailure("TISCopyCurrentASCIICapableKeyboardLayoutInputSource")) return std::nullopt;
  std::lock_guard lock(core_->m);
  const InputSourceRef* s = core_->ascii ? core_->findLocked(*core_->ascii) : nullptr;
  return s ? std::optional(*s) : std::nullopt;
}

std::optional<std::string> InputSources::sourceId(const InputSourceRef& source) {
  if (source.spec.idMissing) return std::nullopt;
  return source.spec.id;
}

int32_t InputSources::select(const InputSourceRef& source) {
  core_->settle();
  if (auto code = core_->desktop->takeFailure("TISSelectInputSource")) return *code;
  bool changed = false;
  std::optional<Nanos> wait;
  {
    std::lock_guard lock(core_->m);
    const InputSourceRef* s = core_->findLocked(source.ref);
    if (!s || !s->spec.selectable) return kParamErr;
    if (core_->lag && *core_->lag <= Nanos(0)) {
      core_->pending.reset();
      changed = core_->landLocked(s->ref);
    } else {
      // The latest selection is the one that lands.
      std::optional<Nanos> due;
      if (core_->lag) due = core_->clock->monotonic() + *core_->lag;
      core_->pending = InputSourcesCore::Pending{s->ref, due};
      wait = core_->lag;
    }
  }
  if (changed) core_->announce();
  if (wait) {
    // On the system clock nothing else moves time: land it when it falls due.
    std::weak_ptr<InputSourcesCore> weak = core_;
    std::thread([weak, d = *wait] {
      std::this_thread::sleep_for(d);
      if (auto c = weak.lock()) c->settle();
    }).detach();
  }
  return 0;
}

int32_t InputSources::select(std::string_view id) {
  std::optional<InputSourceRef> found;
  {
    std::lock_guard lock(core_->m);
    for (const auto& s : core_->sources)
      if (s.spec.id == id) {
        found = s;
        break;
      }
  }
  return found ? select(*found) : kParamErr;
}

void InputSources::setSelectLag(std::optional<Nanos> lag) {
  std::lock_guard lock(core_->m);
  core_->lag = lag;
}

bool InputSources::secureEventInput() const {
  std::lock_guard lock(core_->m);
  return core_->secure;
}

void InputSources::setSecureEventInput(bool on) {
  std::lock_guard lock(core_->m);
  core_->secure = on;
}

std::vector<InputSourceRef> InputSources::all() const {
  core_->settle();
  std::lock_guard lock(core_->m);
  return core_->sources;
}

std::optional<std::string> InputSources::currentId() const {
  core_->settle();
  std::lock_guard lock(core_->m);
  const InputSourceRef* s = core_->current ? core_->findLocked(*core_->current) : nullptr;
  return s ? std::optional(s->spec.id) : std::nullopt;
}

std::optional<std::string> InputSources::currentAsciiCapableId() const {
  core_->settle();
  std::lock_guard lock(core_->m);
  const InputSourceRef* s = core_->ascii ? core_->findLocked(*core_->ascii) : nullptr;
  return s ? std::optional(s->spec.id) : std::nullopt;
}

}  // namespace velmora::platform::input
