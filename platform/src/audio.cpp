// The simulated desktop's audio output devices and their property calls.
#include "platform/audio.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include <set>

#include "media_fields.hpp"
#include "platform/desktop_scenario.hpp"
#include "velmora/json.hpp"

namespace velmora::platform {

namespace {

constexpr size_t kWriteLogLimit = 1000;

bool scopeIs(uint32_t scope, uint32_t wanted) {
  return scope == wanted || scope == kAudioObjectPropertyScopeWildcard;
}

bool listenerMatches(uint32_t listened, uint32_t changed, uint32_t wildcard) {
  return listened == changed || listened == wildcard;
}

VolumeElementSpec* volumeElement(OutputDeviceSpec& d, uint32_t e) {
  for (auto& v : d.volumes)
    if (v.element == e) return &v;
  return nullptr;
}

// A whole number member from `lo` to `hi`.
Status wholeMember(const json::Object& o, const std::string& where, std::string_view key, uint32_t& out, uint32_t lo,
                   uint32_t hi, bool required) {
  const json::Value* v = o.find(key);
  if (!v) return required ? media_fields::field_fail(where, key, "required") : Status{};
  uint64_t n = 0;
  if (!v->is_integer() || !v->get_u64(&n) || n < lo || n > hi)
    return media_fields::field_fail(where, key, fmt::format("expected an integer from {} to {}", lo, hi));
  out = static_cast<uint32_t>(n);
  return {};
}

// One volume control: {"value": 0…1, "readable": bool, "settable": bool}.
Status readVolume(const json::Object& o, const std::string& where, VolumeElementSpec& out) {
  if (auto s = media_fields::boolMember(o, where, "readable", out.readable); !s) return s;
  if (auto s = media_fields::boolMember(o, where, "settable", out.settable); !s) return s;
  const json::Value* v = o.find("value");
  if (!v) return {};
  if (!v->is_number() || !(v->as_double() >= 0 && v->as_double() <= 1))
    return media_fields::field_fail(where, "value", "expected a number from 0 to 1");
  out.value = static_cast<float>(v->as_double());
  return {};
}

Result<OutputDeviceSpec> readOutputDevice(const json::Value& v, const std::string& where) {
  if (!v.is_object()) return std::unexpected(where + ": expected an object");
  const json::Object& o = v.as_object();
  OutputDeviceSpec d;
  Status s = media_fields::onlyKnown(o, where, {"id", "name", "volume", "channels", "muted", "muteSettable"});
  if (s) s = wholeMember(o, where, "id", d.id, 2, 0xFFFFFFFEu, true);
  d.name = fmt::format("Output {}", d.id);
  if (const json::Value* n = o.find("name"); s && n) {
    if (n->is_null())
      d.name.reset();
    else if (n->is_string())
      d.name = n->as_string();
    else
      s = media_fields::field_fail(where, "name", "expected a string, or null for a name that cannot be read");
  }
  if (const json::Value* vol = o.find("volume"); s && vol) {
    VolumeElementSpec e;
    if (!vol->is_object())
      s = media_fields::field_fail(where, "volume", "expected an object");
    else if (s = media_fields::onlyKnown(vol->as_object(), media_fields::at(where, "volume"),
                                         {"value", "readable", "settable"});
             s)
      s = readVolume(vol->as_object(), media_fields::at(where, "volume"), e);
    d.volumes.push_back(e);
  }
  if (const json::Value* ch = o.find("channels"); s && ch) {
    if (!ch->is_array()) s = media_fields::field_fail(where, "channels", "expected an array");
    std::set<uint32_t> seen;
    for (size_t i = 0; s && i < ch->as_array().size(); ++i) {
      std::string w = fmt::format("{}[{}]", media_fields::at(where, "channels"), i);
      const json::Value& item = ch->as_array()[i];
      if (!item.is_object()) {
        s = std::unexpected(w + ": expected an object");
        break;
      }
      VolumeElementSpec e;
      s = media_fields::onlyKnown(item.as_object(), w, {"channel", "value", "readable", "settable"});
      if (s) s = wholeMember(item.as_object(), w, "channel", e.element, 1, kMaxAudioChannel, true);
      if (s && !seen.insert(e.element).second) s = media_fields::field_fail(w, "channel", "listed twice");
      if (s) s = readVolume(item.as_object(), w, e);
      d.volumes.push_back(e);
    }
  }
  if (s) s = media_fields::boolMember(o, where, "muted", d.muted);
  if (s) s = media_fields::boolMember(o, where, "muteSettable", d.muteSettable);
  if (!s) return std::unexpected(s.error());
  return d;
}

}  // namespace

Result<AudioSpec> readAudioSpec(const json::Value& v, const std::string& where) {
  if (!v.is_object()) return std::unexpected(where + ": expected an object");
  const json::Object& o = v.as_object();
  if (auto s = media_fields::onlyKnown(o, where, {"outputs", "defaultOutput"}); !s) return std::unexpected(s.error());
  AudioSpec spec;
  std::set<AudioObjectID> ids;
  if (const json::Value* outs = o.find("outputs")) {
    if (!outs->is_array()) return media_fields::field_fail(where, "outputs", "expected an array");
    for (size_t i = 0; i < outs->as_array().size(); ++i) {
      std::string w = fmt::format("{}[{}]", media_fields::at(where, "outputs"), i);
      auto d = readOutputDevice(outs->as_array()[i], w);
      if (!d) return std::unexpected(d.error());
      if (!ids.insert(d->id).second)
        return media_fields::field_fail(w, "id", fmt::format("device {} is listed twice", d->id));
      spec.outputs.push_back(std::move(*d));
    }
  }
  spec.defaultOutput = spec.outputs.empty() ? 0 : spec.outputs.front().id;
  if (auto s = wholeMember(o, where, "defaultOutput", spec.defaultOutput, 0, 0xFFFFFFFEu, false); !s)
    return std::unexpected(s.error());
  if (spec.defaultOutput != 0 && !ids.count(spec.defaultOutput))
    return media_fields::field_fail(where, "defaultOutput",
                                    fmt::format("no output has id {} (0: none)", spec.defaultOutput));
  return spec;
}

std::string fourCharText(uint32_t code) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
  return s;
}

void releaseAudioString(AudioStringRef ref) { delete ref; }

AudioListener makeAudioListener(AudioListenerBlock block) {
  return std::make_shared<const AudioListenerBlock>(std::move(block));
}

AudioQueue loopQueue(RunLoop& loop) {
  return std::make_shared<const Executor>([&loop](std::function<void()> job) { loop.post(std::move(job)); });
}

AudioSpec AudioSpec::builtIn() {
  AudioSpec s;
  OutputDeviceSpec d;
  d.id = 73;
  d.name = "Built-in Output";
  d.volumes.push_back({0, 0.5f, true, true});
  s.outputs.push_back(std::move(d));
  s.defaultOutput = 73;
  return s;
}

SimAudio::SimAudio(SimDesktop& desktop, AudioSpec spec) : desktop_(desktop), spec_(std::move(spec)) {}

SimAudio& SimAudio::shared() {
  static SimAudio* instance = [] {
    auto* a = new SimAudio(SimDesktop::shared());
    if (auto v = media_fields::scenarioFileMember("audio"))
      if (auto spec = readAudioSpec(*v, "audio")) a->load(std::move(*spec));
    return a;
  }();
  return *instance;
}

void SimAudio::load(AudioSpec spec) {
  std::lock_guard lock(m_);
  spec_ = std::move(spec);
}

OutputDeviceSpec* SimAudio::device(AudioObjectID id) {
  if (id == 0) return nullptr;
  for (auto& d : spec_.outputs)
    if (d.id == id) return &d;
  return nullptr;
}

OSStatus SimAudio::getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& a, uint32_t* ioDataSize,
                                   void* outData) {
  if (auto code = desktop_.takeFailure("AudioObjectGetPropertyData", fourCharText(a.mSelector))) return *code;
  if (!ioDataSize || !outData) return kAudioHardwareIllegalOperationError;
  std::lock_guard lock(m_);
  auto put = [&](const void* value, uint32_t size) {
    if (*ioDataSize < size) return kAudioHardwareBadPropertySizeError;
    std::memcpy(outData, value, size);
    *ioDataSize = size;
    return kAudioHardwareNoError;
  };
  if (object == kAudioObjectSystemObject) {
    if (a.mSelector != kAudioHardwarePropertyDefaultOutputDevice || !scopeIs(a.mScope, kAudioObjectPropertyScopeGlobal) ||
        a.mElement != kAudioObjectPropertyElementMain)
      return kAudioHardwareUnknownPropertyError;
    AudioObjectID id = spec_.defaultOutput;
    return put(&id, sizeof id);
  }
  OutputDeviceSpec* d = device(object);
  if (!d) return kAudioHardwareBadObjectError;
  if (a.mSelector == kAudioObjectPropertyName) {
    if (!scopeIs(a.mScope, kAudioObjectPropertyScopeGlobal) || a.mElement != kAudioObjectPropertyElementMain ||
        !d->name)
      return kAudioHardwareUnknownPropertyError;
    if (*ioDataSize < sizeof(AudioStringRef)) return kAudioHardwareBadPropertySizeError;
    AudioStringRef ref = new std::string(*d->name);
    return put(&ref, sizeof ref);
  }
  if (!scopeIs(a.mScope, kAudioDevicePropertyScopeOutput)) return kAudioHardwareUnknownPropertyError;
  if (a.mSelector == kAudioDevicePropertyVolumeScalar) {
    VolumeElementSpec* v = volumeElement(*d, a.mElement);
    if (!v || !v->readable) return kAudioHardwareUnknownPropertyError;
    float value = v->value;
    return put(&value, sizeof value);
  }
  if (a.mSelector == kAudioDevicePropertyMute && a.mElement == kAudioObjectPropertyElementMain) {
    uint32_t muted = d->muted ? 1 : 0;
    return put(&muted, sizeof muted);
  }
  return kAudioHardwareUnknownPropertyError;
}

OSStatus SimAudio::isPropertySettable(AudioObjectID object, const AudioObjectPropertyAddress& a, bool* out) {
  if (auto code = desktop_.takeFailure("AudioObjectIsPropertySettable", fourCharText(a.mSelector))) return *code;
  if (!out) return kAudioHardwareIllegalOperationError;
  std::lock_guard lock(m_);
  if (object == kAudioObjectSystemObject) {
    if (a.mSelector != kAudioHardwarePropertyDefaultOutputDevice) return kAudioHardwareUnknownPropertyError;
    *out = false;  // chosen by the user in the system's settings
    return kAudioHardwareNoError;
  }
  OutputDeviceSpec* d = device(object);
  if (!d) return kAudioHardwareBadObjectError;
  if (a.mSelector == kAudioObjectPropertyName) {
    if (!d->name) return kAudioHardwareUnknownPropertyError;
    *out = false;
    return kAudioHardwareNoError;
  }
  if (!scopeIs(a.mScope, kAudioDevicePropertyScopeOutput)) return kAudioHardwareUnknownPropertyError;
  if (a.mSelector == kAudioDevicePropertyVolumeScalar) {
    VolumeElementSpec* v = volumeElement(*d, a.mElement);
    if (!v) return kAudioHardwareUnknownPropertyError;
    *out = v->settable;
    return kAudioHardwareNoError;
  }
  if (a.mSelector == kAudioDevicePropertyMute && a.mElement == kAudioObjectPropertyElementMain) {
    *out = d->muteSettable;
    return kAudioHardwareNoError;
  }
  return kAudioHardwareUnknownPropertyError;
}

OSStatus SimAudio::setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& a, uint32_t dataSize,
                                   const void* data) {
  if (auto code = desktop_.takeFailure("AudioObjectSetPropertyData", fourCharText(a.mSelector))) return *code;
  if (!data) return kAudioHardwareIllegalOperationError;
  Pending pending;
  OSStatus status = [&] {
    std::lock_guard lock(m_);
    if (object == kAudioObjectSystemObject)
      return a.mSelector == kAudioHardwarePropertyDefaultOutputDevice ? kAudioHardwareIllegalOperationError
                                                                      : kAudioHardwareUnknownPropertyError;
    OutputDeviceSpec* d = device(object);
    if (!d) return kAudioHardwareBadObjectError;
    if (!scopeIs(a.mScope, kAudioDevicePropertyScopeOutput)) return kAudioHardwareUnknownPropertyError;
    if (a.mSelector == kAudioDevicePropertyVolumeScalar) {
      VolumeElementSpec* v = volumeElement(*d, a.mElement);
      if (!v) return kAudioHardwareUnknownPropertyError;
      if (!v->settable) return kAudioHardwareIllegalOperationError;
      if (dataSize != sizeof(float)) return kAudioHardwareBadPropertySizeError;
      float value = 0;
      std::memcpy(&value, data, sizeof value);
      if (value != value) return kAudioHardwareIllegalOperationError;  // not a number
      v->value = std::clamp(value, 0.0f, 1.0f);
      writes_.push_back({object, a.mSelector, a.mElement, v->value});
    } else if (a.mSelector == kAudioDevicePropertyMute && a.mElement == kAudioObjectPropertyElementMain) {
      if (!d->muteSettable) return kAudioHardwareIllegalOperationError;
      if (dataSize != sizeof(uint32_t)) return kAudioHardwareBadPropertySizeError;
      uint32_t muted = 0;
      std::memcpy(&muted, data, sizeof muted);
      d->muted = muted != 0;
      writes_.push_back({object, a.mSelector, a.mElement, d->muted ? 1.0 : 0.0});
    } else {
      return kAudioHardwareUnknownPropertyError;
    }
    if (writes_.size() > kWriteLogLimit) writes_.erase(writes_.begin());
    fire(pending, object, {a.mSelector, kAudioDevicePropertyScopeOutput, a.mElement});
    return kAudioHardwareNoError;
  }();
  finishFire(pending);
  return status;
}

OSStatus SimAudio::addPropertyListenerBlock(AudioObjectID object, const AudioObjectPropertyAddress& a, AudioQueue queue,
                                            AudioListener listener) {
  if (auto code = desktop_.takeFailure("AudioObjectAddPropertyListenerBlock", fourCharText(a.mSelector))) return *code;
  if (!listener) return kAudioHardwareIllegalOperationError;
  std::lock_guard lock(m_);
  if (object != kAudioObjectSystemObject && !device(object)) return kAudioHardwareBadObjectError;
  listeners_.push_back({object, a, std::move(queue), std::move(listener)});
  return kAudioHardwareNoError;
}

OSStatus SimAudio::removePropertyListenerBlock(AudioObjectID object, const AudioObjectPropertyAddress& a,
                                               AudioQueue queue, AudioListener listener) {
  if (auto code = desktop_.takeFailure("AudioObjectRemovePropertyListenerBlock", fourCharText(a.mSelector)))
    return *code;
  std::lock_guard lock(m_);
  auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) {
    return l.object == object && l.address == a && l.queue == queue && l.block == listener;
  });
  if (it == listeners_.end()) return kAudioHardwareUnknownPropertyError;
  listeners_.erase(it);
  return kAudioHardwareNoError;
}

void SimAudio::fire(Pending& out, AudioObjectID object, AudioObjectPropertyAddress changed) {
  for (const auto& l : listeners_) {
    if (l.object != object ||
        !listenerMatches(l.address.mSelector, changed.mSelector, kAudioObjectPropertySelectorWildcard) ||
        !listenerMatches(l.address.mScope, changed.mScope, kAudioObjectPropertyScopeWildcard) ||
        !listenerMatches(l.address.mElement, changed.mElement, kAudioObjectPropertyElementWildcard))
      continue;
    auto call = [block = l.block, changed] { (*block)(1, &changed); };
    if (l.queue && *l.queue)
      out.push_back([queue = l.queue, call] { (*queue)(call); });
    else
      out.push_back(call);
  }
}

void SimAudio::finishFire(Pending& pending) {
  for (auto& job : pending) job();
}

bool SimAudio::setVolume(AudioObjectID id, uint32_t e, double value) {
  Pending pending;
  bool ok = [&] {
    std::lock_guard lock(m_);
    OutputDeviceSpec* d = device(id);
    VolumeElementSpec* v = d ? volumeElement(*d, e) : nullptr;
    if (!v) return false;
    v->value = static_cast<float>(std::clamp(value, 0.0, 1.0));
    fire(pending, id, {kAudioDevicePropertyVolumeScalar, kAudioDevicePropertyScopeOutput, e});
    return true;
  }();
  finishFire(pending);
  return ok;
}

bool SimAudio::setMuted(AudioObjectID id, bool muted) {
  Pending pending;
  bool ok = [&] {
    std::lock_guard lock(m_);
    OutputDeviceSpec* d = device(id);
    if (!d) return false;
    d->muted = muted;
    fire(pending, id, {kAudioDevicePropertyMute, kAudioDevicePropertyScopeOutput, kAudioObjectPropertyElementMain});
    return true;
  }();
  finishFire(pending);
  return ok;
}

bool SimAudio::setDefaultOutput(AudioObjectID id) {
  Pending pending;
  bool ok = [&] {
    std::lock_guard lock(m_);
    if (id != 0 && !device(id)) return false;
    spec_.defaultOutput = id;
    fire(pending, kAudioObjectSystemObject,
         {kAudioHardwarePropertyDefaultOutputDevice, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain});
    return true;
  }();
  finishFire(pending);
  return ok;
}

AudioSpec SimAudio::state() const {
  std::lock_guard lock(m_);
  return spec_;
}

std::vector<AudioWrite> SimAudio::writes() const {
  std::lock_guard lock(m_);
  return writes_;
}

void SimAudio::clearWrites() {
  std::lock_guard lock(m_);
  writes_.clear();
}

size_t SimAudio::listenerCount() const {
  std::lock_guard lock(m_);
  return listeners_.size();
}

}  // namespace velmora::platform
