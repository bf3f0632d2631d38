#include "delivery/session_controller.hpp"

#include <atomic>
#include <thread>

namespace velmora::share {

void ObservationSinkBox::set(Sink sink) {
  std::lock_guard guard(lock_);
  sink_ = std::move(sink);
}

ObservationSinkBox::Sink ObservationSinkBox::current() const {
  std::lock_guard guard(lock_);
  return sink_;
}

std::shared_ptr<SessionController> SessionController::create(AdbTransport adbTransport,
                                                             std::shared_ptr<SessionReference> reference,
                                                             SessionFactory sessionFactory, RunLoop& mainLoop) {
  return std::shared_ptr<SessionController>(
      new SessionController(std::move(adbTransport), std::move(reference), std::move(sessionFactory), mainLoop));
}

SessionController::SessionController(AdbTransport adbTransport, std::shared_ptr<SessionReference> reference,
                                     SessionFactory factory, RunLoop& mainLoop)
    : adbTransport_(std::move(adbTransport)),
      reference_(std::move(reference)),
      sessionFactory_(std::move(factory)),
      mainLoop_(mainLoop) {}

bool SessionController::isConnected() const { return session_ && session_->isConnected(); }

void SessionController::setState(SessionState state) {
  state_ = std::move(state);
  if (onStateChange) onStateChange(state_);
}

void SessionController::forwardDeliveryObservation(const RequestObservation& observation) {
  if (auto sink = observationSinkBox_->current()) sink(observation);
}

// Takes both sessions out, publishes none and shuts both down, the current one first.
void SessionController::endEverything() {
  auto current = std::exchange(session_, nullptr);
  auto connecting = std::exchange(connectingSession_, nullptr);
  reference_->set(nullptr, {});
  if (current) current->shutdownAndWait();
  if (connecting) connecting->shutdownAndWait();
}

void SessionController::sessionEnded(const std::shared_ptr<SessionConnection>& session) {
  if (session != session_) return;
  session_.reset();
  reference_->set(nullptr, {});
  setState(SessionState::of(SessionState::Case::disconnected));
  if (onUnavailable) onUnavailable(kHelperSessionEnded);
}

Task<SessionController::Connected> SessionController::connect(std::string serial) {
  auto self = shared_from_this();
  const uint64_t token = ++connectionAttempt_;
  setState(SessionState::of(SessionState::Case::connecting));
  endEverything();

  RemoteSession::Configuration configuration;
  configuration.transport = adbTransport_;
  configuration.serial = std::move(serial);
  configuration.apkPath = kControllerApkPath;
  configuration.helperClass = kHelperClassName;
  configuration.requestTimeout = 5;
  configuration.handshakeTimeout = 10;
  configuration.stderrHandler = [](const std::string&) {};
  std::shared_ptr<SessionConnection> session = sessionFactory_(configuration);

  std::weak_ptr<SessionController> weakController = self;
  std::weak_ptr<SessionConnection> weakSession = session;
  RunLoop* main = &mainLoop_;
  session->setOnEvent([weakController, weakSession, main](const protocol::QzmFrame& frame) {
    main->post([weakController, weakSession, frame] {
      auto controller = weakController.lock();
      auto s = weakSession.lock();
      if (controller && s && s == controller->session_ && controller->onEvent) controller->onEvent(frame);
    });
  });
  session->setOnDisconnect([weakController, weakSession, main] {
    main->post([weakController, weakSession] {
      auto controller = weakController.lock();
      auto s = weakSession.lock();
      if (controller && s) controller->sessionEnded(s);
    });
  });
  connectingSession_ = session;

  // The session's connect blocks, so it runs beside the main loop, which goes on meanwhile.
  struct Pending {
    std::atomic<bool> done{false};
    std::optional<SessionResult<void>> result;
  };
  auto pending = std::make_shared<Pending>();
  Waker waker = Executor::current().waker();
  std::thread([session, pending, waker] {
    pending->result = session->connect();
    pending->done.store(true);
    waker.wake();
  }).detach();
  // Named: GCC 12 destroys a capturing lambda written inside co_await twice.
  auto connectDone = [pending] { return pending->done.load(); };
  co_await wait_until(connectDone);

  const bool current = token == connectionAttempt_ && connectingSession_ == session;
  SessionResult<void> outcome = std::move(*pending->result);
  if (outcome && current) {
    connectingSession_.reset();
    session_ = session;
    protocol::HelperCapabilities capabilities;
    if (auto remote = std::dynamic_pointer_cast<RemoteSession>(session)) {
      auto box = observationSinkBox_;
      remote->setOnObservation([box](const RequestObservation& o) {
        if (auto sink = box->current()) sink(o);
      });
      remote->setOnLateResponse([box](const LateResponseRecord& late) {
        if (auto sink = box->current())
          sink({late.requestKind, RequestObservation::Outcome::lateResponse(late.requestKind, late.delayBeyondTimeout)});
      });
      capabilities = remote->helperCapabilities();
    }
    reference_->set(session, capabilities);
    setState(SessionState::of(SessionState::Case::ready));
    co_return session;
  }
  const SessionError error = outcome ? SessionError(ConnectionError::streamClosed()) : outcome.error();
  if (current) {
    connectingSession_.reset();
    reference_->set(nullptr, {});
    setState(SessionState::failed(error.description()));
    session->shutdownAndWait();
  } else if (session->isConnected()) {
    session->shutdownAndWait();
  }
  co_return std::unexpected(error);
}

void SessionController::disconnect() {
  ++connectionAttempt_;
  endEverything();
  setState(SessionState::of(SessionState::Case::disconnected));
}

void SessionController::fail(std::string message) {
  ++connectionAttempt_;
  endEverything();
  setState(SessionState::failed(std::move(message)));
}

}  // namespace velmora::share
