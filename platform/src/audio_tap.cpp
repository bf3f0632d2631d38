// The system output as a signal source: process taps, aggregate devices and
// their input callbacks over a generated or pushed signal.
#include "platform/audio_tap.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "media_fields.hpp"
#include "platform/desktop.hpp"
#include "velmora/json.hpp"
#include "velmora/uuid.hpp"

namespace velmora::platform {

namespace {

constexpr uint32_t kFramesPerBuffer = 1024;
constexpr uint32_t kMaxSignalChannels = 8;

std::string upper_uuid(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

Status signalNumberMember(const json::Object& o, const std::string& where, std::string_view key, double& out, double lo,
                          double hi) {
  const json::Value* v = o.find(key);
  if (!v) return {};
  if (!v->is_number() || !(v->as_double() >= lo && v->as_double() <= hi))
    return media_fields::field_fail(where, key, fmt::format("expected a number from {} to {}", lo, hi));
  out = v->as_double();
  return {};
}

}  // namespace

Result<AudioSignalSpec> readAudioSignalSpec(const json::Value& v, const std::string& where, AudioSignalSpec base) {
  if (!v.is_object()) return std::unexpected((where.empty() ? std::string("signal") : where) + ": expected an object");
  const json::Object& o = v.as_object();
  if (auto s = media_fields::onlyKnown(o, where, {"cmd", "id", "sampleRate", "channels", "nonInterleaved", "tones"});
      !s)
    return std::unexpected(s.error());
  AudioSignalSpec spec = std::move(base);
  if (auto s = signalNumberMember(o, where, "sampleRate", spec.sampleRate, 0, 384000); !s)
    return std::unexpected(s.error());
  if (const json::Value* c = o.find("channels")) {
    uint64_t n = 0;
    if (!c->is_integer() || !c->get_u64(&n) || n < 1 || n > kMaxSignalChannels)
      return media_fields::field_fail(where, "channels",
                                      fmt::format("expected an integer from 1 to {}", kMaxSignalChannels));
    spec.channels = static_cast<uint32_t>(n);
  }
  if (auto s = media_fields::boolMember(o, where, "nonInterleaved", spec.nonInterleaved); !s)
    return std::unexpected(s.error());
  if (o.find("tones")) spec.tones.clear();
  if (const json::Value* t = o.find("tones"); t && !t->is_null()) {
    if (!t->is_array()) return media_fields::field_fail(where, "tones", "expected an array of tones or null (silence)");
    const auto& list = t->as_array();
    if (list.size() > spec.channels) return media_fields::field_fail(where, "tones", "more tones than channels");
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string here = media_fields::at(where, fmt::format("tones[{}]", i));
      if (!list[i].is_object()) return std::unexpected(here + ": expected an object");
      const json::Object& tone = list[i].as_object();
      if (auto s = media_fields::onlyKnown(tone, here, {"frequency", "amplitude"}); !s)
        return std::unexpected(s.error());
      AudioTone parsed;
      if (!tone.find("frequency")) return media_fields::field_fail(here, "frequency", "missing");
      if (!tone.find("amplitude")) return media_fields::field_fail(here, "amplitude", "missing");
      if (auto s = signalNumberMember(tone, here, "frequency", parsed.frequency, 0, 192000); !s)
        return std::unexpected(s.error());
      if (auto s = signalNumberMember(tone, here, "amplitude", parsed.amplitude, 0, 1); !s)
        return std::unexpected(s.error());
      spec.tones.push_back(parsed);
    }
  }
  return spec;
}

std::vector<std::pair<std::string, DesktopControl::Command>> audioSignalCommands(SimAudioTaps& taps) {
  std::vector<std::pair<std::string, DesktopControl::Command>> out;
  out.emplace_back("audio_signal", [&taps](const json::Object& o) -> Result<json::Object> {
    if (!o.find("tones"))
      return media_fields::field_fail("", "tones", "missing (an array of tones, or null for silence)");
    auto spec = readAudioSignalSpec(json::Value(o), "", taps.signal());
    if (!spec) return std::unexpected(spec.error());
    taps.setSignal(*spec);
    json::Array devices;
    for (const auto& d : taps.devices())
      devices.push_back(json::Object{{"id", d.id},
                                     {"name", d.description.name},
                                     {"uid", d.description.uid},
                                     {"private", d.description.isPrivate},
                                     {"running", d.running}});
    return json::Object{{"signal", audioSignalJson(*spec)}, {"devices", std::move(devices)}};
  });
  return out;
}

void addAudioSignalCommands(DesktopControl& control) {
  for (auto& [name, command] : audioSignalCommands()) control.add_command(name, std::move(command));
}

json::Object audioSignalJson(const AudioSignalSpec& spec) {
  json::Array tones;
  for (const AudioTone& t : spec.tones) tones.push_back(json::Object{{"frequency", t.frequency}, {"amplitude", t.amplitude}});
  return json::Object{{"sampleRate", spec.sampleRate},
                      {"channels", spec.channels},
                      {"nonInterleaved", spec.nonInterleaved},
                      {"tones", std::move(tones)}};
}

SimAudioTaps::SimAudioTaps(SimDesktop& desktop, AudioSignalSpec signal) : desktop_(desktop), signal_(std::move(signal)) {}

SimAudioTaps::~SimAudioTaps() {
  {
    std::lock_guard lock(m_);
    quit_ = true;
  }
  cv_.notify_all();
  if (worker_.joinable()) worker_.join();
}

SimAudioTaps& SimAudioTaps::shared() {
  static SimAudioTaps* instance = [] {
    auto* t = new SimAudioTaps(SimDesktop::shared());
    if (auto v = media_fields::scenarioFileMember("audioSignal"))
      if (auto spec = readAudioSignalSpec(*v, "audioSignal")) t->setSignal(std::move(*spec));
    return t;
  }();
  return *instance;
}

OSStatus SimAudioTaps::createProcessTap(const TapDescription& description, AudioObjectID* outTap) {
  if (auto code = desktop_.takeFailure("AudioHardwareCreateProcessTap")) return *code;
  if (!outTap) return kAudioHardwareIllegalOperationError;
  std::lock_guard lock(m_);
  const AudioObjectID id = nextObject_++;
  taps_[id] = TapRecord{id, description, upper_uuid(uuid_v4())};
  *outTap = id;
  return kAudioHardwareNoError;
}

OSStatus SimAudioTaps::destroyProcessTap(AudioObjectID tap) {
  if (auto code = desktop_.takeFailure("AudioHardwareDestroyProcessTap")) return *code;
  std::lock_guard lock(m_);
  return taps_.erase(tap) ? kAudioHardwareNoError : kAudioHardwareBadObjectError;
}

OSStatus SimAudioTaps::getTapUID(AudioObjectID tap, std::string* outUID) {
  if (auto code = desktop_.takeFailure("AudioObjectGetPropertyData", "tuid")) return *code;
  std::lock_guard lock(m_);
  auto it = taps_.find(tap);
  if (it == taps_.end() || !outUID) return kAudioHardwareBadObjectError;
  *outUID = it->second.uid;
  return kAudioHardwareNoError;
}

OSStatus SimAudioTaps::getTapFormat(AudioObjectID tap, AudioStreamBasicDescription* outFormat) {
  if (auto code = desktop_.takeFailure("AudioObjectGetPropertyData", "tfmt")) return *code;
  std::lock_guard lock(m_);
  if (!taps_.count(tap) || !outFormat) return kAudioHardwareBadObjectError;
  AudioStreamBasicDescription f;
  f.mSampleRate = signal_.sampleRate;
  f.mFormatID = kAudioFormatLinearPCM;
  f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked |
                   (signal_.nonInterleaved ? kAudioFormatFlagIsNonInterleaved : 0);
  f.mChannelsPerFrame = signal_.channels;
  f.mBitsPerChannel = 32;
  f.mFramesPerPacket = 1;
  f.mBytesPerFrame = signal_.nonInterleaved ? 4 : 4 * signal_.channels;
  f.mBytesPerPacket = f.mBytesPerFrame;
  *outFormat = f;
  return kAudioHardwareNoError;
}

OSStatus SimAudioTaps::createAggregateDevice(const AggregateDeviceDescription& description, AudioObjectID* outDevice) {
  if (auto code = desktop_.takeFailure("AudioHardwareCreateAggregateDevice")) return *code;
  if (!outDevice) return kAudioHardwareIllegalOperationError;
  std::lock_guard lock(m_);
  for (const SubTapDescription& sub : description.taps) {
    bool known = false;
    for (const auto& [id, tap] : taps_) known |= tap.uid == sub.uid;
    if (!known) return kAudioHardwareBadObjectError;
  }
  const AudioObjectID id = nextObject_++;
  devices_[id] = Device{description, {}};
  *outDevice = id;
  return kAudioHardwareNoError;
}

OSStatus SimAudioTaps::destroyAggregateDevice(AudioObjectID device) {
  if (auto code = desktop_.takeFailure("AudioHardwareDestroyAggregateDevice")) return *code;
  std::scoped_lock lock(deliver_, m_);
  return devices_.erase(device) ? kAudioHardwareNoError : kAudioHardwareBadDeviceError;
}

OSStatus SimAudioTaps::createIOProcIDWithBlock(AudioObjectID device, AudioIOQueue queue, AudioDeviceIOBlock block,
                                               AudioDeviceIOProcID* outID) {
  if (auto code = desktop_.takeFailure("AudioDeviceCreateIOProcIDWithBlock")) return *code;
  if (!outID || !queue || !block) return kAudioHardwareIllegalOperationError;
  std::lock_guard lock(m_);
  auto it = devices_.find(device);
  if (it == devices_.end()) return kAudioHardwareBadDeviceError;
  const AudioDeviceIOProcID id = nextProc_++;
  it->second.procs[id] = Proc{std::move(queue), std::move(block), false};
  *outID = id;
  return kAudioHardwareNoError;
}

OSStatus SimAudioTaps::deviceStart(AudioObjectID device, AudioDeviceIOProcID proc) {
  if (auto code = desktop_.takeFailure("AudioDeviceStart")) return *code;
  {
    std::lock_guard lock(m_);
    auto it = devices_.find(device);
    if (it == devices_.end() || !it->second.procs.count(proc)) return kAudioHardwareBadDeviceError;
    it->second.procs[proc].started = true;
    ensureWorker();
  }
  cv_.notify_all();
  return kAudioHardwareNoError;
}

OSStatus SimAudioTaps::deviceStop(AudioObjectID device, AudioDeviceIOProcID proc) {
  if (auto code = desktop_.takeFailure("AudioDeviceStop")) return *code;
  std::scoped_lock lock(deliver_, m_);
  auto it = devices_.find(device);
  if (it == devices_.end() || !it->second.procs.count(proc)) return kAudioHardwareBadDeviceError;
  it->second.procs[proc].started = false;
  return kAudioHardwareNoError;
}

OSStatus SimAudioTaps::destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID proc) {
  if (auto code = desktop_.takeFailure("AudioDeviceDestroyIOProcID")) return *code;
  std::scoped_lock lock(deliver_, m_);
  auto it = devices_.find(device);
  if (it == devices_.end() || !it->second.procs.erase(proc)) return kAudioHardwareBadDeviceError;
  return kAudioHardwareNoError;
}

void SimAudioTaps::setSignal(AudioSignalSpec signal) {
  std::lock_guard lock(m_);
  signal_ = std::move(signal);
}

AudioSignalSpec SimAudioTaps::signal() const {
  std::lock_guard lock(m_);
  return signal_;
}

void SimAudioTaps::setGenerating(bool generating) {
  {
    std::lock_guard lock(m_);
    generating_ = generating;
  }
  cv_.notify_all();
}

void SimAudioTaps::push(std::vector<std::vector<float>> buffers, uint32_t channelsPerBuffer) {
  {
    std::lock_guard lock(m_);
    pushed_.emplace_back(std::move(buffers), channelsPerBuffer);
    ensureWorker();
  }
  cv_.notify_all();
}

std::vector<SimAudioTaps::TapRecord> SimAudioTaps::taps() const {
  std::lock_guard lock(m_);
  std::vector<TapRecord> out;
  for (const auto& [id, t] : taps_) out.push_back(t);
  return out;
}

std::vector<SimAudioTaps::DeviceRecord> SimAudioTaps::devices() const {
  std::lock_guard lock(m_);
  std::vector<DeviceRecord> out;
  for (const auto& [id, d] : devices_) {
    bool running = false;
    for (const auto& [pid, p] : d.procs) running |= p.started;
    out.push_back(DeviceRecord{id, d.description, d.procs.size(), running});
  }
  return out;
}

uint64_t SimAudioTaps::buffersHandedOut() const {
  std::lock_guard lock(m_);
  return handedOut_;
}

bool SimAudioTaps::anyStarted() const {
  for (const auto& [id, d] : devices_)
    for (const auto& [pid, p] : d.procs)
      if (p.started) return true;
  return false;
}

void SimAudioTaps::ensureWorker() {
  if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
}

void SimAudioTaps::deliver(const std::shared_ptr<const Samples>& samples, uint32_t channelsPerBuffer) {
  std::lock_guard hand(deliver_);
  std::vector<std::pair<AudioIOQueue, AudioDeviceIOBlock>> targets;
  {
    std::lock_guard lock(m_);
    for (const auto& [id, d] : devices_)
      for (const auto& [pid, p] : d.procs)
        if (p.started) targets.emplace_back(p.queue, p.block);
    if (!targets.empty()) ++handedOut_;
  }
  for (auto& [queue, block] : targets)
    queue([samples, channelsPerBuffer, block] {
      AudioBufferList list;
      for (const auto& b : *samples)
        list.buffers.push_back(AudioBuffer{channelsPerBuffer, static_cast<uint32_t>(b.size() * sizeof(float)),
                                           b.empty() ? nullptr : b.data()});
      block(list);
    });
}

void SimAudioTaps::run() {
  using Clock = std::chrono::steady_clock;
  std::unique_lock lock(m_);
  auto next = Clock::now();
  while (!quit_) {
    if (!pushed_.empty()) {
      auto pushed = std::move(pushed_);
      pushed_.clear();
      lock.unlock();
      for (auto& [buffers, channels] : pushed)
        deliver(std::make_shared<const Samples>(std::move(buffers)), channels);
      lock.lock();
      continue;
    }
    if (!generating_ || !anyStarted()) {
      cv_.wait(lock, [&] { return quit_ || !pushed_.empty() || (generating_ && anyStarted()); });
      next = Clock::now();
      continue;
    }
    const auto now = Clock::now();
    if (now < next) {
      cv_.wait_until(lock, next);
      continue;
    }
    // One buffer of the signal in force.
    const AudioSignalSpec spec = signal_;
    const double rate = spec.sampleRate > 0 ? spec.sampleRate : 48000;
    Samples samples(spec.nonInterleaved ? spec.channels : 1);
    for (auto& b : samples) b.assign(spec.nonInterleaved ? kFramesPerBuffer : kFramesPerBuffer * spec.channels, 0.0f);
    for (uint32_t c = 0; c < spec.channels && c < spec.tones.size(); ++c) {
      const AudioTone tone = spec.tones[c];
      for (uint32_t f = 0; f < kFramesPerBuffer; ++f) {
        const double t = static_cast<double>(phaseFrames_ + f) / rate;
        const float v = static_cast<float>(tone.amplitude * std::sin(2 * std::numbers::pi * tone.frequency * t));
        if (spec.nonInterleaved)
          samples[c][f] = v;
        else
          samples[0][f * spec.channels + c] = v;
      }
    }
    phaseFrames_ += kFramesPerBuffer;
    next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kFramesPerBuffer / rate));
    if (next < now - std::chrono::seconds(1)) next = now;
    lock.unlock();
    deliver(std::make_shared<const Samples>(std::move(samples)), spec.nonInterleaved ? 1 : spec.channels);
    lock.lock();
  }
}

}  // namespace velmora::platform
