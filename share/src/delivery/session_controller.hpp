#pragma once
// The owner of one helper session for a device chosen by its adb serial: it
// makes the session through a factory, connects it, publishes it for input
// delivery, forwards its events and observations and tears it down when it
// ends, fails or is replaced. A newer connect supersedes an older one still
// connecting. Everything runs on the main loop it was made on.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "bridge/adb_transport.hpp"
#include "bridge/remote_session.hpp"
#include "bridge/session_connection.hpp"
#include "bridge/telemetry.hpp"
#include "delivery/input_sender.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/task.hpp"

namespace velmora::share {

inline constexpr const char* kControllerApkPath = "/data/local/tmp/tallyport-helper.apk";
inline constexpr const char* kHelperClassName = "/ com.tallyport.helper.Main";
inline constexpr const char* kHelperSessionEnded = "helper session ended";

struct SessionState {
  enum class Case : uint8_t { failed, disconnected, connecting, ready, reconnecting };
  Case which = Case::disconnected;
  std::string message;  // failed only

  static SessionState of(Case c) { return {c, {}}; }
  static SessionState failed(std::string message) { return {Case::failed, std::move(message)}; }
  bool operator==(const SessionState&) const = default;
};

class ObservationSinkBox {
 public:
  using Sink = std::function<void(const RequestObservation&)>;
  void set(Sink sink);
  Sink current() const;

 private:
  mutable std::mutex lock_;
  Sink sink_;
};

class SessionController : public std::enable_shared_from_this<SessionController> {
 public:
  using SessionFactory = std::function<std::shared_ptr<SessionConnection>(const RemoteSession::Configuration&)>;
  using Connected = SessionResult<std::shared_ptr<SessionConnection>>;

  static std::shared_ptr<SessionController> create(AdbTransport adbTransport, std::shared_ptr<SessionReference> reference,
                                                   SessionFactory sessionFactory, RunLoop& mainLoop = RunLoop::current());

  bool isConnected() const;
  const SessionState& state() const { return state_; }
  // A task of the main loop's executor.
  Task<Connected> connect(std::string serial);
  void disconnect();
  void fail(std::string message);

  void setObservationSink(ObservationSinkBox::Sink sink) { observationSinkBox_->set(std::move(sink)); }
  void forwardDeliveryObservation(const RequestObservation& observation);

  std::function<void(const SessionState&)> onStateChange;
  std::function<void(const protocol::QzmFrame&)> onEvent;
  std::function<void(const std::string&)> onUnavailable;

 private:
  SessionController(AdbTransport adbTransport, std::shared_ptr<SessionReference> reference, SessionFactory factory,
                    RunLoop& mainLoop);
  void setState(SessionState state);
  void endEverything();
  void sessionEnded(const std::shared_ptr<SessionConnection>& session);

  AdbTransport adbTransport_;
  std::shared_ptr<SessionReference> reference_;
  SessionState state_;
  std::shared_ptr<ObservationSinkBox> observationSinkBox_ = std::make_shared<ObservationSinkBox>();
  std::shared_ptr<SessionConnection> session_;
  std::shared_ptr<SessionConnection> connectingSession_;
  uint64_t connectionAttempt_ = 0;
  SessionFactory sessionFactory_;
  RunLoop& mainLoop_;
};

}  // namespace velmora::share
