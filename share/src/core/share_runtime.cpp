#include "core/share_runtime.hpp"

#include <string_view>
#include <thread>

#include "bridge/remote_session.hpp"
#include "core/background.hpp"
#include "core/resource_safety.hpp"
#include "input_capability/input_capability.hpp"
#include "platform/desktop.hpp"
#include "protocol/messages.hpp"
#include "velmora/utf8.hpp"

namespace velmora::share {
namespace {

using protocol::MessageType;
namespace Messages = protocol::Messages;

ShareError shareErrorOf(const AdbRunnerError& error) {
  if (auto* e = std::get_if<ShareError>(&error.value)) return *e;
  return ShareError::connectionFailed;
}

Task<std::expected<std::string, ShareError>> runAdb(std::shared_ptr<AdbRunner> runner, std::string path,
                                                    std::vector<std::string> args) {
  // The work is named before the await: temporaries with destructors inside
  // an await expression are not safe with this compiler.
  std::function<AdbRunner::Outcome()> work = [runner, path, args] { return runner->runBlocking(path, args, kAdbTimeout); };
  auto outcome = co_await inBackground<AdbRunner::Outcome>(std::move(work));
  if (!outcome) co_return std::unexpected(shareErrorOf(outcome.error()));
  co_return std::move(*outcome);
}

Task<SessionResult<protocol::QzmFrame>> requestOf(std::shared_ptr<SessionConnection> session, MessageType type,
                                                  protocol::Bytes payload) {
  std::function<SessionResult<protocol::QzmFrame>()> work = [session, type, payload]() mutable {
    return session->request(type, std::move(payload));
  };
  auto reply = co_await inBackground<SessionResult<protocol::QzmFrame>>(std::move(work));
  co_return reply;
}

std::string firstCharacters(std::string_view text, size_t count) {
  size_t i = 0;
  for (size_t n = 0; n < count && i < text.size(); ++n) utf8::next(text, &i);
  return std::string(text.substr(0, i));
}

// Cancels the attempt off the session's own threads: the cancel waits for the
// session to shut down.
std::function<void()> cancelLater(std::weak_ptr<PreparationLifetime> weak) {
  return [weak] {
    if (auto lifetime = weak.lock()) std::thread([lifetime] { lifetime->cancel(); }).detach();
  };
}

}  // namespace

DisplayChoice androidDisplayChoice(const protocol::DisplayInfo& display) {
  return {display.displayId, firstCharacters(display.name, kMaxAndroidDisplayNameChars), display.width,
          display.height, {}, {}, {}, {}};
}

// ---- PreparationLifetime ----------------------------------------------------

std::expected<void, ShareError> PreparationLifetime::own(std::shared_ptr<SessionConnection> session) {
  std::lock_guard guard(lock_);
  if (cancelled_) return std::unexpected(ShareError::cancelled);
  session_ = std::move(session);
  return {};
}

std::expected<void, ShareError> PreparationLifetime::check() const {
  if (cancelled()) return std::unexpected(ShareError::cancelled);
  return {};
}

bool PreparationLifetime::cancelled() const {
  std::lock_guard guard(lock_);
  return cancelled_;
}

void PreparationLifetime::cancel() {
  std::shared_ptr<SessionConnection> session;
  {
    std::lock_guard guard(lock_);
    cancelled_ = true;
    session = std::move(session_);
    session_.reset();
  }
  runner_->cancel();
  if (session) session->shutdownAndWait();
}

// ---- ShareRuntime: construction and records -----------------------------------

std::shared_ptr<ShareRuntime> ShareRuntime::create(Output output, Permission permission, LocalDisplays localDisplays,
                                                   Prepare prepare, ControlFactory controlFactory) {
  if (!permission) permission = currentPermissions;
  if (!localDisplays) localDisplays = displays;
  if (!prepare) prepare = prepareNative;
  auto runtime = std::shared_ptr<ShareRuntime>(new ShareRuntime(std::move(output), std::move(permission),
                                                                std::move(localDisplays), std::move(prepare),
                                                                std::move(controlFactory)));
  if (!runtime->controlFactory_) {
    std::weak_ptr<ShareRuntime> weak = runtime;
    runtime->controlFactory_ = [weak](std::shared_ptr<SessionReference> reference) -> std::shared_ptr<ShareControl> {
      RunLoop* loop = nullptr;
      if (auto self = weak.lock()) loop = &self->loop_;
      return NativeShareControl::create(std::move(reference), [weak, loop] {
        if (!loop) return;
        loop->post([weak] {
          if (auto self = weak.lock()) self->emit(ShareRecord::diagnosticEvent(self->status_, "pointerPlaceFailure"));
        });
      });
    };
  }
  return runtime;
}

ShareRuntime::ShareRuntime(Output output, Permission permission, LocalDisplays localDisplays, Prepare prepare,
                           ControlFactory controlFactory)
    : output_(std::move(output)),
      permission_(std::move(permission)),
      localDisplays_(std::move(localDisplays)),
      prepare_(std::move(prepare)),
      controlFactory_(std::move(controlFactory)),
      loop_(RunLoop::current()) {
  status_.capabilities = permission_();
}

ShareRuntime::~ShareRuntime() {
  cancelTimer(timer_);
  cancelTimer(ownershipTimer_);
}

ShareCapabilities ShareRuntime::currentPermissions() {
  auto snapshot = InputCapabilityController::create()->refresh();
  return ShareCapabilities::fromPermissions(snapshot.accessibilityGranted, snapshot.inputMonitoringGranted);
}

std::vector<DisplayChoice> ShareRuntime::displays() {
  auto& desktop = platform::SimDesktop::shared();
  std::vector<uint32_t> ids;
  if (desktop.cgGetActiveDisplayList(kMaxLocalDisplays, &ids) != 0) return {};
  std::vector<DisplayChoice> out;
  for (uint32_t id : ids) {
    auto bounds = desktop.cgDisplayBounds(id);
    DisplayChoice d;
    d.id = id;
    d.name = kMacDisplayNamePrefix + std::to_string(id);
    // The size in pixels is the display mode's; the bounds below are in points.
    const auto pixels = desktop.cgDisplayModePixelSize(id);
    d.width = static_cast<uint32_t>(pixels.width);
    d.height = static_cast<uint32_t>(pixels.height);
    d.layoutX = static_cast<int32_t>(bounds.x);
    d.layoutY = static_cast<int32_t>(bounds.y);
    d.layoutWidth = static_cast<uint32_t>(bounds.width);
    d.layoutHeight = static_cast<uint32_t>(bounds.height);
    out.push_back(std::move(d));
  }
  return out;
}

void ShareRuntime::emit(ShareRecord record) const {
  if (output_) output_(record);
}

void ShareRuntime::emitStatus() const { emit(ShareRecord::statusEvent(status_)); }

void ShareRuntime::reply(int64_t id, std::optional<ShareError> error, std::optional<std::string> message) const {
  emit(ShareRecord::response(id, error, status_, std::move(message)));
}

void ShareRuntime::reject(ShareError error, std::optional<std::string> message) {
  emit(ShareRecord::rejection(error, status_, std::move(message)));
}

void ShareRuntime::onMain(std::function<void(ShareRuntime&)> job) const {
  std::weak_ptr<const ShareRuntime> weak = weak_from_this();
  loop_.post([weak, job = std::move(job)] {
    if (auto self = std::const_pointer_cast<ShareRuntime>(weak.lock())) job(*self);
  });
}

void ShareRuntime::cancelTimer(std::optional<RunLoop::TimerId>& timer) {
  if (timer) loop_.cancel_timer(*timer);
  timer.reset();
}

void ShareRuntime::refresh() {
  auto fresh = permission_();
  status_.capabilities.accessibilityGranted = fresh.accessibilityGranted;
  status_.capabilities.inputMonitoringGranted = fresh.inputMonitoringGranted;
  status_.capabilities.pointerRouting = fresh.pointerRouting;
  status_.displays = localDisplays_();
}

// ---- Commands ------------------------------------------------------------------

Task<void> ShareRuntime::handle(ShareCommand command) {
  auto self = shared_from_this();  // the runtime outlives every command it handles
  const std::string& op = command.operation;
  std::optional<ShareError> error;
  if (op == "status") {
    refresh();
  } else if (op == "devices") {
    error = co_await devices(command);
  } else if (op == "start") {
    error = co_await start(command);
  } else if (op == "stop" || op == "shutdown") {
    stop();
  } else if (op == "return") {
    returnControl();
  } else if (op == "ownership-result") {
    error = ownershipResult(command);
  } else {
    error = ShareError::invalidCommand;
  }
  // A start refused for its arguments says which.
  std::optional<std::string> message;
  if (op == "start" && error == ShareError::invalidCommand) message = startArgumentsProblem(command);
  reply(command.id, error, std::move(message));
}

Task<std::optional<ShareError>> ShareRuntime::devices(ShareCommand command) {
  refresh();
  if (!command.adbPath) co_return ShareError::adbMissing;
  // A runner of its own: a stop does not cancel a device listing.
  std::vector<std::string> args{"devices"};
  auto runner = std::make_shared<AdbRunner>();
  auto listed = co_await runAdb(runner, *command.adbPath, std::move(args));
  if (!listed) co_return listed.error();
  status_.devices = ResourceSafety::devices(*listed);
  co_return std::nullopt;
}

void ShareRuntime::returnControl() {
  if (lifetime_ && !control_) {
    stop();
    return;
  }
  cancelTimer(ownershipTimer_);
  ownership().release();
  if (control_) {
    control_->returnNow();
    status_.state = "local";
  }
  emitStatus();
}

std::optional<ShareError> ShareRuntime::ownershipResult(const ShareCommand& command) {
  if (!command.epoch || !command.allowed) return ShareError::invalidCommand;
  auto& coordinator = ownership();
  const bool pending =
      coordinator.state() == OwnershipCoordinator::State::acquiring && coordinator.epoch() == *command.epoch;
  const ShareError fallback = control_ && control_->held() ? ShareError::heldInput : ShareError::captureUnavailable;
  coordinator.result(*command.epoch, *command.allowed);
  if (pending) {
    cancelTimer(ownershipTimer_);
    const bool remote = coordinator.state() == OwnershipCoordinator::State::remote;
    status_.state = remote ? "remote" : "local";
    if (!*command.allowed)
      status_.error = ShareError::ownershipDenied;
    else if (remote)
      status_.error.reset();
    else
      status_.error = fallback;
    emitStatus();
  }
  return std::nullopt;
}

OwnershipCoordinator& ShareRuntime::ownership() {
  if (!ownership_) {
    std::weak_ptr<ShareRuntime> weak = weak_from_this();
    ownership_ = std::make_unique<OwnershipCoordinator>(
        [weak] {
          auto self = weak.lock();
          return !self || !self->control_ || self->control_->held();
        },
        [weak] {
          auto self = weak.lock();
          return self && self->control_ && self->control_->grant();
        },
        [weak] {
          if (auto self = weak.lock(); self && self->control_) self->control_->returnNow();
        },
        [weak](uint64_t epoch, bool acquire) {
          auto self = weak.lock();
          if (!self) return;
          self->status_.state = acquire ? "acquiring" : "local";
          self->emit(ShareRecord::ownershipEvent(epoch, acquire));
          self->emitStatus();
        });
  }
  return *ownership_;
}

void ShareRuntime::requestOwnership() {
  if (status_.state != "local" || !control_) return;
  status_.error.reset();
  auto& coordinator = ownership();
  coordinator.acquire();
  if (coordinator.state() != OwnershipCoordinator::State::acquiring) {
    status_.error = ShareError::heldInput;
    control_->returnNow();
    emitStatus();
    return;
  }
  cancelTimer(ownershipTimer_);
  std::weak_ptr<ShareRuntime> weak = weak_from_this();
  const uint64_t epoch = coordinator.epoch();
  ownershipTimer_ = loop_.add_timer(kOwnershipTimeout, Nanos(0), [weak, epoch] {
    auto self = weak.lock();
    if (!self) return;
    self->ownershipTimer_.reset();
    auto& o = self->ownership();
    if (o.epoch() != epoch || o.state() != OwnershipCoordinator::State::acquiring) return;
    o.release();
    self->status_.error = ShareError::ownershipTimeout;
    self->emitStatus();
  });
}

// ---- Start and stop ----------------------------------------------------------------

Task<std::optional<ShareError>> ShareRuntime::start(ShareCommand command) {
  if (control_ || lifetime_) co_return ShareError::busy;
  if (!command.serial) co_return ShareError::invalidSerial;
  if (auto checked = ResourceSafety::serial(*command.serial); !checked) co_return checked.error();
  if (startArgumentsProblem(command)) co_return ShareError::invalidCommand;
  refresh();
  bool displayKnown = false;
  for (const auto& d : status_.displays) displayKnown = displayKnown || d.id == *command.displayId;
  if (!displayKnown) co_return ShareError::invalidDisplay;
  if (!status_.capabilities.accessibilityGranted) co_return ShareError::accessibilityRequired;
  if (!status_.capabilities.inputMonitoringGranted) co_return ShareError::inputMonitoringRequired;

  const uint64_t generation = ++attempt_;
  auto lifetime = std::make_shared<PreparationLifetime>();
  lifetime_ = lifetime;
  status_.serial = command.serial;
  status_.edge = command.edge;
  status_.displayId = command.displayId;
  status_.androidDisplayId = command.androidDisplayId;
  status_.state = "connecting";
  status_.error.reset();
  emitStatus();

  auto prepared = co_await prepare_(command, lifetime);
  if (!prepared) co_return failStart(generation, lifetime, prepared.error());
  if (attempt_ != generation || lifetime_ != lifetime) {
    lifetime->cancel();
    co_return ShareError::cancelled;
  }
  if (lifetime->cancelled()) co_return failStart(generation, lifetime, ShareError::cancelled);
  if (prepared->displays.size() != 1 || prepared->displays.front().id != *command.androidDisplayId)
    co_return failStart(generation, lifetime, ShareError::unsupportedBackend);

  auto connection = prepared->connection;
  protocol::HelperCapabilities capabilities;
  if (auto remote = std::dynamic_pointer_cast<RemoteSession>(connection)) capabilities = remote->helperCapabilities();
  reference_->set(connection, capabilities);
  wireSession(connection, generation);
  if (!connection || !connection->isConnected()) co_return failStart(generation, lifetime, ShareError::helperExited);

  auto control = controlFactory_(reference_);
  control_ = control;
  wireControl(control, generation);
  if (auto failed = control->enable(command)) co_return failStart(generation, lifetime, *failed);

  status_.androidDisplays = prepared->displays;
  status_.capabilities.uhidPrepared = true;
  status_.state = "local";
  emitStatus();
  startWatchdog(generation);
  co_return std::nullopt;
}

std::optional<ShareError> ShareRuntime::failStart(uint64_t generation,
                                                  const std::shared_ptr<PreparationLifetime>& lifetime,
                                                  ShareError error) {
  if (attempt_ == generation)
    stop(error);
  else
    lifetime->cancel();
  return error;
}

void ShareRuntime::wireSession(const std::shared_ptr<SessionConnection>& connection, uint64_t generation) {
  if (!connection) return;
  std::weak_ptr<ShareRuntime> weak = weak_from_this();
  RunLoop* loop = &loop_;
  connection->setOnDisconnect([weak, loop, generation] {
    loop->post([weak, generation] {
      if (auto self = weak.lock(); self && self->attempt_ == generation) self->stop(ShareError::helperExited);
    });
  });
  connection->setOnEvent([weak, loop, generation](const protocol::QzmFrame& frame) {
    loop->post([weak, generation, frame] {
      if (auto self = weak.lock()) self->onHelperEvent(frame, generation);
    });
  });
}

void ShareRuntime::onHelperEvent(const protocol::QzmFrame& frame, uint64_t generation) {
  if (attempt_ != generation) return;
  if (frame.type == MessageType::fatalError) {
    stop(ShareError::unsupportedBackend);
    return;
  }
  if (frame.type != MessageType::displayChanged || frame.requestId != 0) return;
  auto display = Messages::decodeDisplayChanged(frame.payload);
  if (!display || !status_.androidDisplayId || *status_.androidDisplayId != display->displayId) return;
  status_.androidDisplays = {androidDisplayChoice(*display)};
  emitStatus();
}

void ShareRuntime::wireControl(const std::shared_ptr<ShareControl>& control, uint64_t generation) {
  std::weak_ptr<ShareRuntime> weakRuntime = weak_from_this();
  std::weak_ptr<ShareControl> weakControl = control;
  // Each handler acts only for the run that installed it.
  auto current = [weakRuntime, weakControl, generation]() -> std::shared_ptr<ShareRuntime> {
    auto self = weakRuntime.lock();
    auto caller = weakControl.lock();
    if (!self || !caller || self->attempt_ != generation || self->control_ != caller) return nullptr;
    return self;
  };
  control->onEntry = [current] {
    if (auto self = current()) self->requestOwnership();
  };
  control->onLocal = [current] {
    if (auto self = current()) self->ownership().release();
  };
  control->onUnavailable = [current] {
    if (auto self = current()) self->stop(ShareError::unsupportedBackend);
  };
}

void ShareRuntime::startWatchdog(uint64_t generation) {
  cancelTimer(timer_);
  std::weak_ptr<ShareRuntime> weak = weak_from_this();
  timer_ = loop_.add_timer(kPermissionWatchInterval, kPermissionWatchInterval, [weak, generation] {
    auto self = weak.lock();
    if (!self || self->attempt_ != generation) return;
    auto granted = self->permission_();
    if (!granted.accessibilityGranted)
      self->stop(ShareError::accessibilityRequired);
    else if (!granted.inputMonitoringGranted)
      self->stop(ShareError::inputMonitoringRequired);
  });
}

void ShareRuntime::stop(std::optional<ShareError> error) {
  ++attempt_;
  cancelTimer(timer_);
  cancelTimer(ownershipTimer_);
  ownership().release();
  if (auto control = std::move(control_)) {
    control_.reset();
    control->stop();
  }
  if (auto lifetime = std::move(lifetime_)) {
    lifetime_.reset();
    lifetime->cancel();
  }
  reference_->set(nullptr, {});
  status_.capabilities.uhidPrepared = false;
  status_.state = error ? "failed" : "stopped";
  status_.error = error;
  emitStatus();
}

// ---- Native preparation -------------------------------------------------------------

Task<PreparationResult> ShareRuntime::prepareNative(ShareCommand command,
                                                    std::shared_ptr<PreparationLifetime> lifetime) {
  if (!command.serial || !command.adbPath || !command.helperApk || !command.androidDisplayId)
    co_return std::unexpected(ShareError::invalidCommand);
  auto apk = ResourceSafety::apk(*command.helperApk);
  if (!apk) co_return std::unexpected(apk.error());
  const std::string& serial = *command.serial;
  const std::string& adb = *command.adbPath;
  const uint32_t wanted = *command.androidDisplayId;

  std::vector<std::string> listArgs{"devices"};
  auto listed = co_await runAdb(lifetime->runner(), adb, std::move(listArgs));
  if (!listed) co_return std::unexpected(listed.error());
  std::optional<DeviceChoice> device;
  for (auto& d : ResourceSafety::devices(*listed)) {
    if (d.serial == serial) {
      device = std::move(d);
      break;
    }
  }
  if (!device) co_return std::unexpected(ShareError::deviceMissing);
  if (device->state == "unauthorized") co_return std::unexpected(ShareError::deviceUnauthorized);
  if (device->state != "device") co_return std::unexpected(ShareError::deviceOffline);

  std::vector<std::string> pushArgs{"-s", serial, "push", *command.helperApk, apk->remote};
  auto pushed = co_await runAdb(lifetime->runner(), adb, std::move(pushArgs));
  if (!pushed) co_return std::unexpected(pushed.error());
  std::vector<std::string> digestArgs{"-s", serial, "shell", "sha256sum", apk->remote};
  auto digest = co_await runAdb(lifetime->runner(), adb, std::move(digestArgs));
  if (!digest) co_return std::unexpected(digest.error());
  size_t begin = digest->find_first_not_of(" \t\n\r\v\f");
  std::string first = begin == std::string::npos
                          ? std::string()
                          : digest->substr(begin, digest->find_first_of(" \t\n\r\v\f", begin) - begin);
  if (first.empty() || first != apk->hash) co_return std::unexpected(ShareError::hashMismatch);
  if (auto ok = lifetime->check(); !ok) co_return std::unexpected(ok.error());

  RemoteSession::Configuration configuration;
  configuration.transport = AdbTransport(adb);
  configuration.serial = serial;
  configuration.apkPath = apk->remote;
  configuration.helperClass = kHelperMainClass;
  configuration.requestTimeout = kHelperRequestTimeout;
  configuration.handshakeTimeout = kHelperHandshakeTimeout;
  configuration.stderrHandler = [](const std::string&) {};
  std::shared_ptr<SessionConnection> session = RemoteSession::create(std::move(configuration));
  if (auto owned = lifetime->own(session); !owned) co_return std::unexpected(owned.error());
  std::weak_ptr<PreparationLifetime> weakLifetime = lifetime;
  session->setOnDisconnect(cancelLater(weakLifetime));
  session->setOnEvent([cancel = cancelLater(weakLifetime)](const protocol::QzmFrame& frame) {
    if (frame.type == MessageType::fatalError) cancel();
  });

  std::function<SessionResult<void>()> connecting = [session] { return session->connect(); };
  auto connected = co_await inBackground<SessionResult<void>>(std::move(connecting));
  if (!connected) co_return std::unexpected(ShareError::connectionFailed);
  if (auto ok = lifetime->check(); !ok) co_return std::unexpected(ok.error());

  protocol::Bytes none;
  auto list = co_await requestOf(session, MessageType::listDisplays, std::move(none));
  if (!list || list->type != MessageType::displayList) co_return std::unexpected(ShareError::connectionFailed);
  auto infos = Messages::decodeDisplayList(list->payload);
  if (!infos) co_return std::unexpected(ShareError::connectionFailed);
  std::vector<DisplayChoice> displays;
  for (const auto& info : *infos) displays.push_back(androidDisplayChoice(info));
  if (displays.size() != 1 || displays.front().id != wanted) co_return std::unexpected(ShareError::unsupportedBackend);

  protocol::Bytes selection = Messages::selectDisplay(wanted);
  auto selected = co_await requestOf(session, MessageType::selectDisplay, std::move(selection));
  if (!selected) co_return std::unexpected(ShareError::connectionFailed);
  if (selected->type != MessageType::displayChanged) co_return std::unexpected(ShareError::unsupportedBackend);
  auto chosen = Messages::decodeDisplay(selected->payload);
  if (!chosen) co_return std::unexpected(ShareError::connectionFailed);
  if (chosen->displayId != wanted) co_return std::unexpected(ShareError::unsupportedBackend);
  if (auto ok = lifetime->check(); !ok) co_return std::unexpected(ok.error());
  co_return PreparedSharing{session, std::move(displays)};
}

}  // namespace velmora::share
