#pragma once
// What the runtime sees of one sharing run's input control: enable it, ask
// whether a key or button is held, grant input to the device or take it back,
// and stop it; the control tells the runtime when the pointer entered the
// Android side, when input is local again and when the device can no longer
// take input. NativeShareControl puts the capture, the edge switch, the
// permission checks, the sender and the handoff together behind it.
#include <functional>
#include <memory>
#include <optional>

#include "core/share_command.hpp"
#include "core/share_error.hpp"
#include "delivery/control_handoff.hpp"
#include "velmora/clock.hpp"

namespace velmora::platform::input {
class EventSystem;
}

namespace velmora::share {

class ShareControl {
 public:
  virtual ~ShareControl() = default;

  // Installed once by the owner right after construction; called on the main loop.
  std::function<void()> onEntry;
  std::function<void()> onLocal;
  std::function<void()> onUnavailable;

  virtual bool held() const = 0;
  // Starts capture and edge switching for the "start" command; none: success.
  virtual std::optional<ShareError> enable(const ShareCommand& command) = 0;
  virtual bool grant() = 0;
  virtual void returnNow() = 0;
  // Ends control for good.
  virtual void stop() = 0;
};

// Calls `emit` once for every pointer placement the helper reports as failed.
void observePlaceFailure(InputSender& sender, std::function<void()> emit);

// What a native control runs against; absent members mean the process's own.
struct NativeControlEnvironment {
  platform::input::EventSystem* events = nullptr;
  Clock* clock = nullptr;
  std::shared_ptr<InputCapabilitySystem> capabilities;
  std::optional<bool> sourceDiagnostics;
};

class NativeShareControl final : public ShareControl, public std::enable_shared_from_this<NativeShareControl> {
 public:
  static constexpr int kMaxPendingPointerItems = 64;
  static constexpr double kPointerRequestTimeout = 0.75;
  static constexpr double kReturnHysteresis = 60;

  using Environment = NativeControlEnvironment;

  static std::shared_ptr<NativeShareControl> create(std::shared_ptr<SessionReference> reference,
                                                    std::function<void()> emit = {}, Environment environment = {});
  ~NativeShareControl() override;

  bool held() const override;
  std::optional<ShareError> enable(const ShareCommand& command) override;
  bool grant() override;
  void returnNow() override;
  void stop() override;

  ControlHandoffController& handoff() const { return *handoff_; }
  InputCapture& capture() const { return *capture_; }

 private:
  NativeShareControl() = default;
  void wire();

  std::shared_ptr<InputSender> sender_;
  std::shared_ptr<InputCapture> capture_;
  std::shared_ptr<EdgeSwitchStateMachine> switchMachine_;
  std::shared_ptr<ControlHandoffController> handoff_;
  bool stopped_ = false;
};

// The service's logging facade: it writes nothing, and a message is never computed.
struct Diagnostics {
  template <class F>
  static void log(F&&) {}
  static void flush() {}
  static void flushSync() {}
};

}  // namespace velmora::share
