// The application thread: its start, its state's construction and
// start-up scan, the main loop over its three inboxes, and its teardown.
#include "actor/app/app_thread.hpp"

#include <fmt/format.h>

#include <system_error>
#include <thread>

#include "actor/app/app_platform.hpp"
#include "actor/app/app_state.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/task.hpp"
#include "velmora/thread_name.hpp"

namespace quarn_wm::actor::app {

namespace log = velmora::log;

namespace {

constexpr std::string_view kXpcProcessType = "XPC!";
constexpr auto kRetryWindow = std::chrono::seconds(60);
constexpr auto kFirstBackoff = std::chrono::milliseconds(20);

// The nine notifications of the application element, in registration order.
constexpr AxNotificationKind kAppNotifications[] = {
    AxNotificationKind::ApplicationActivated, AxNotificationKind::ApplicationDeactivated,
    AxNotificationKind::ApplicationHidden,    AxNotificationKind::ApplicationShown,
    AxNotificationKind::MainWindowChanged,    AxNotificationKind::WindowCreated,
    AxNotificationKind::MenuOpened,           AxNotificationKind::MenuClosed,
    AxNotificationKind::TitleChanged,
};

// Sends `AppExited` when dropped, whether or not the thread ever ran.
struct ExitGuard {
  ExitGuard(velmora::Sender<wm_controller::WmEvent> tx, AppThreadHandle h, int32_t p)
      : wm_tx(std::move(tx)), handle(std::move(h)), pid(p) {}
  ExitGuard(const ExitGuard&) = delete;
  ExitGuard& operator=(const ExitGuard&) = delete;
  velmora::Sender<wm_controller::WmEvent> wm_tx;
  AppThreadHandle handle;
  int32_t pid = 0;
  ~ExitGuard() { wm_tx.send_and_forget(wm_controller::AppExited{pid, handle}); }
};

struct ThreadInputs {
  int32_t pid = 0;
  sys::app::AppInfo info;
  velmora::Sender<Event> events_tx;
  std::shared_ptr<model::WindowTxStore> tx_store;
  AppThreadHandle handle;
  velmora::Receiver<Request> requests_rx;
  AppThreadOptions options;
  std::unique_ptr<ExitGuard> guard;
};

bool retries_registration(const std::optional<std::string>& bundle_id) {
  return bundle_id && (bundle_id->starts_with("com.jetbrains.") || bundle_id->starts_with("org.gnu.Emacs"));
}

// Notifications first, then requests; a batch is every request queued.
velmora::Task<void> serve_inbox(std::shared_ptr<State> state, velmora::Receiver<AxNotification> notes,
                                velmora::Receiver<Request> requests, std::shared_ptr<bool> done) {
  const velmora::Waker waker = velmora::Executor::current().waker();
  notes.set_waker(waker);
  requests.set_waker(waker);
  while (true) {
    std::optional<velmora::Envelope<AxNotification>> note;
    std::optional<velmora::Envelope<Request>> request;
    bool closed = false;
    co_await velmora::wait_until([&] {
      auto n = notes.poll();
      if (n.status == velmora::Receiver<AxNotification>::Status::Ready) {
        note = std::move(n.item);
        return true;
      }
      auto r = requests.poll();
      if (r.status == velmora::Receiver<Request>::Status::Ready) {
        request = std::move(r.item);
        return true;
      }
      closed = r.status == velmora::Receiver<Request>::Status::Closed;
      return closed;
    });
    if (closed) break;
    if (note) {
      // Every notification queued goes before the next request.
      do {
        auto entered = note->span.enter();
        State::Borrow borrow(*state);
        state->handle_notification(std::move(note->message));
      } while ((note = notes.try_recv()));
      continue;
    }
    std::vector<velmora::Envelope<Request>> batch;
    batch.push_back(std::move(*request));
    while (auto more = requests.try_recv()) batch.push_back(std::move(*more));
    if (state->handle_request_batch(std::move(batch))) break;
  }
  *done = true;
  velmora::Executor::current().waker().wake();
}

velmora::Task<void> serve_raises(std::shared_ptr<State> state, velmora::Receiver<RaiseRequest> raises,
                                 std::shared_ptr<bool> done) {
  co_await state->handle_raises(std::move(raises));
  *done = true;
  velmora::Executor::current().waker().wake();
}

// `init`, then the two activities until either ends.
velmora::Task<void> actor_task(std::shared_ptr<State> state, sys::app::AppInfo info, AppThreadHandle handle,
                               velmora::Receiver<AxNotification> notes, velmora::Receiver<Request> requests,
                               velmora::Receiver<RaiseRequest> raises) {
  if (!co_await state->init(std::move(info), std::move(handle))) co_return;
  auto done = std::make_shared<bool>(false);
  velmora::Executor& ex = velmora::Executor::current();
  ex.spawn(serve_inbox(state, std::move(notes), std::move(requests), done));
  ex.spawn(serve_raises(state, std::move(raises), done));
  // Named: GCC 12 destroys a capturing lambda written inside co_await twice.
  auto finished = [done] { return *done; };
  co_await velmora::wait_until(finished);
}

void thread_body(ThreadInputs in) {
  velmora::Clock& clock = in.options.clock ? *in.options.clock : velmora::system_clock();
  velmora::RunLoop loop(clock);
  const int32_t pid = in.pid;
  AXUIElement app_element = AXUIElement::application(pid);

  auto running = running_application(pid);
  if (!running) {
    log::info(kLogTarget, "Making NSRunningApplication failed; exiting app thread", {{"pid", std::to_string(pid)}});
    return;
  }
  const std::optional<std::string> bundle_identifier = running->bundleId;
  const std::string bundle_field = bundle_identifier ? fmt::format("Some(\"{}\")", *bundle_identifier) : "None";
  auto process_type = legacy_process_type(pid);
  if (!process_type) {
    log::info(kLogTarget, "Could not get ProcessInfo; exiting app thread",
              {{"pid", std::to_string(pid)}, {"bundle_id", bundle_field}});
    return;
  }
  if (*process_type == kXpcProcessType) {
    log::debug(kLogTarget, "Filtering out XPC process", {{"pid", std::to_string(pid)}, {"bundle_id", bundle_field}});
    return;
  }

  auto [notes_tx, notes_rx] = velmora::channel<AxNotification>();
  auto observer = sys::observer::Observer::create(pid, [pid, notes_tx](AXUIElement element, uint64_t data) {
    if (auto message = decode_notification(pid, std::move(element), data)) notes_tx.send_and_forget(std::move(*message));
  });
  if (!observer) {
    log::info(kLogTarget, "Making observer failed; exiting app thread",
              {{"pid", std::to_string(pid)}, {"bundle_id", bundle_field}});
    return;
  }

  sys::app::AppInfo info = std::move(in.info);
  if (!info.bundle_id) info.bundle_id = bundle_identifier;
  if (!info.localized_name) info.localized_name = running->name;

  auto [raises_tx, raises_rx] = velmora::channel<RaiseRequest>();
  auto state = std::make_shared<State>(StateParts{std::move(*observer), info.bundle_id, std::move(running), app_element,
                                                  std::move(in.events_tx), std::move(raises_tx),
                                                  std::move(in.tx_store), pid, &clock, in.options.seed});
  velmora::Executor::run(actor_task(std::move(state), std::move(info), std::move(in.handle), std::move(notes_rx),
                                    std::move(in.requests_rx), std::move(raises_rx)));
  // The guard reports AppExited once `in` goes.
}

}  // namespace

std::string app_thread_name(const sys::app::AppInfo& info, int32_t pid) {
  return fmt::format("{}({})", info.bundle_id.value_or(""), pid);
}

void spawn_app_thread(int32_t pid, sys::app::AppInfo info, velmora::Sender<Event> events_tx,
                      std::shared_ptr<model::WindowTxStore> tx_store, velmora::Sender<wm_controller::WmEvent> wm_tx,
                      AppThreadHandle handle, velmora::Receiver<Request> requests_rx, AppThreadOptions options) {
  auto guard = std::make_unique<ExitGuard>(std::move(wm_tx), handle, pid);
  const std::string name = app_thread_name(info, pid);
  auto inputs = std::make_shared<ThreadInputs>(ThreadInputs{pid, std::move(info), std::move(events_tx),
                                                            std::move(tx_store), std::move(handle),
                                                            std::move(requests_rx), options, std::move(guard)});
  try {
    std::thread([inputs, name]() mutable {
      velmora::set_thread_name(name);
      ThreadInputs taken = std::move(*inputs);
      inputs.reset();
      thread_body(std::move(taken));
    }).detach();
  } catch (const std::system_error& e) {
    log::warn(kLogTarget, "Failed to spawn app thread", {{"pid", std::to_string(pid)}, {"err", e.what()}});
    // `inputs` goes here, and with it the guard: the controller still hears of the end.
  }
}

// ---- State: construction, start-up and teardown ---------------------------------

State::State(StateParts parts)
    : observer_(std::move(parts.observer)),
      bundle_id_(std::move(parts.bundle_id)),
      running_app_(std::move(parts.running_app)),
      app_(std::move(parts.app)),
      events_tx_(std::move(parts.events_tx)),
      raises_tx_(std::move(parts.raises_tx)),
      tx_store_(std::move(parts.tx_store)),
      pid_(parts.pid),
      clock_(parts.clock ? parts.clock : &velmora::system_clock()),
      rng_(parts.seed) {}

State::~State() {
  // A raise waiting for activation wakes up.
  if (pending_activation_) {
    pending_activation_->done.fire();
    pending_activation_.reset();
  }
  // Whatever depth is left, give the attribute back once.
  while (enhanced_ui_.count() > 0) enhanced_ui_.release(app_);
  raises_tx_.reset();
}

State::Borrow::Borrow(State& s) : s_(s) {
  if (s_.borrowed_) {
    std::fputs("application actor state already borrowed\n", stderr);
    std::abort();
  }
  s_.borrowed_ = true;
}
State::Borrow::~Borrow() { s_.borrowed_ = false; }

velmora::Task<bool> State::init(sys::app::AppInfo info, AppThreadHandle handle) {
  auto span = log::Span::make(log::Level::Info, kLogTarget, "init", {{"info", info.debug_text()}});
  const std::string pid_text = std::to_string(pid_);
  const velmora::Nanos started = clock_->monotonic();
  const velmora::Nanos deadline = retries_registration(bundle_id_) ? started + kRetryWindow : started;
  velmora::Nanos backoff = kFirstBackoff;
  for (AxNotificationKind kind : kAppNotifications) {
    const std::string_view name = notification_name(kind);
    while (true) {
      auto added = observer_.add_notification_with_data(app_, name, uint64_t(kind));
      if (added) break;
      {
        auto entered = span.enter();
        if (added.error().is_ax(kAXErrorNotificationAlreadyRegistered)) {
          log::debug(kLogTarget, fmt::format("Watching app for {} was already registered; continuing", name),
                     {{"pid", pid_text}});
          break;
        }
        log::debug(kLogTarget, fmt::format("Watching app for {} failed", name),
                   {{"pid", pid_text}, {"err", error_debug(added.error())}});
      }
      const velmora::Nanos now = clock_->monotonic();
      if (now >= deadline) co_return false;
      const velmora::Nanos wait = std::min(backoff, deadline - now);
      backoff *= 2;
      co_await velmora::sleep_for(wait);
    }
  }

  auto entered = span.enter();
  Borrow borrow(*this);
  // An application hidden before this actor started sends no hide
  // notification: it is read here, so that its windows, those it opens while
  // hidden too, count as minimised until it is shown, as for a hide seen.
  is_hidden_ = app_.bool_attribute("AXHidden").value_or(false);
  std::vector<std::pair<AXUIElement, WsidCache>> listed;
  if (auto windows = app_.elements_attribute("AXWindows"))
    for (auto& e : *windows) listed.emplace_back(std::move(e), std::nullopt);
  const auto snapshot = visible_windows_snapshot(listed);

  std::vector<std::pair<WindowId, WindowInfo>> visible_windows;
  std::vector<WindowServerInfo> window_server_info;
  for (auto& [element, cache] : listed) {
    if (!cache)
      if (auto number = element.window_id(); number && *number != 0) cache = *number;
    std::optional<WindowServerInfo> record;
    if (cache) {
      if (auto it = snapshot.find(*cache); it != snapshot.end()) {
        record = it->second;
        window_server_info.push_back(it->second);
      } else if (!is_hidden_ && !element.bool_attribute("AXMinimized").value_or(false)) {
        log::trace(kLogTarget, "Ignoring AX window without a visible CG window",
                   {{"pid", pid_text}, {"wsid", std::to_string(*cache)}});
        continue;
      }
      // A minimised window, or one of a hidden application, is off screen,
      // yet it is the application's: it is admitted now, so restoring it (or
      // showing the application) brings it into the layout at once.
    }
    if (auto admitted = register_window(element, SnapshotEntry(record), cache))
      visible_windows.emplace_back(admitted->wid, std::move(admitted->info));
  }

  main_window_.reset();
  if (auto main = app_.attribute("AXMainWindow")) {
    if (const auto* e = main->get<velmora::platform::AxElement>()) {
      WsidCache cache;
      main_window_ = window_id_for_element(AXUIElement(*e), cache);
    }
  }
  is_frontmost_ = app_.bool_attribute("AXFrontmost").value_or(false);
  send_event(Event::ApplicationLaunched{pid_, std::move(info), std::move(handle), is_frontmost_, main_window_,
                                        std::move(visible_windows), std::move(window_server_info)});
  co_return true;
}

AppWindowState* State::window(WindowId wid) {
  if (wid.pid != pid_) {
    std::fputs("window of another application asked of an application actor\n", stderr);
    std::abort();
  }
  auto it = windows_.find(wid);
  return it == windows_.end() ? nullptr : &it->second;
}

void State::send_event(Event event) const { events_tx_.send_and_forget(std::move(event)); }

// The handle's channel and sends are defined here, so the request variant's
// construction and moves are instantiated once.
std::pair<AppThreadHandle, velmora::Receiver<Request>> AppThreadHandle::channel() {
  auto [tx, rx] = velmora::channel<Request>();
  return {AppThreadHandle(std::move(tx)), std::move(rx)};
}

void AppThreadHandle::send(Request request) const { requests_.send_and_forget(std::move(request)); }

void AppThreadHandle::push_interactive_frame(WindowId wid, CGRect frame, bool set_size, TransactionId txid) const {
  bool already_notified = false;
  {
    std::lock_guard lock(*interactive_frames_.lock);
    interactive_frames_.frames->frames[wid] = {frame, set_size, txid};
    already_notified = std::exchange(interactive_frames_.frames->notified, true);
  }
  if (already_notified) return;
  if (!requests_.send(Request(Request::InteractiveFramesPending{interactive_frames_}))) {
    std::lock_guard lock(*interactive_frames_.lock);
    interactive_frames_.frames->notified = false;
    interactive_frames_.frames->frames.clear();
  }
}

}  // namespace quarn_wm::actor::app
