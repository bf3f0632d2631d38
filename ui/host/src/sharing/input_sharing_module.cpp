#include "sharing/input_sharing_module.hpp"

#include <thread>

#include "keyboard/keyboard_module.hpp"
#include "velmora/log.hpp"
#include "velmora/support_dir.hpp"

namespace velmora_ui::input_sharing {

namespace json = velmora::json;

namespace {

// How long stop() waits for a retired worker's exit notice.
constexpr auto kExitNoticeWait = std::chrono::seconds(5);

}  // namespace
using velmora::fail;
using namespace std::chrono_literals;

// ---- fence and ownership queue ----

velmora::Result<uint64_t> IntentFence::begin_start() {
  if (starting || retiring) return fail(words::kBusy);
  intent += 1;
  starting = true;
  return intent;
}

bool OwnershipQueue::try_push(const OwnershipRecord& r) {
  std::lock_guard lock(mu_);
  if (receiving_closed_) return true;
  if (items_.size() >= capacity_) return false;
  items_.push_back(r);
  cv_.notify_one();
  return true;
}

std::optional<OwnershipRecord> OwnershipQueue::pop() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return !items_.empty() || sending_closed_; });
  if (items_.empty()) return std::nullopt;
  OwnershipRecord r = items_.front();
  items_.pop_front();
  return r;
}

void OwnershipQueue::close_sending() {
  std::lock_guard lock(mu_);
  sending_closed_ = true;
  cv_.notify_all();
}

void OwnershipQueue::close_receiving() {
  std::lock_guard lock(mu_);
  receiving_closed_ = true;
  items_.clear();
}

bool send_ownership(OwnershipQueue& queue, const OwnershipRecord& record, const Sleep& sleep) {
  for (int offer = 1; offer <= kOwnershipOffers; ++offer) {
    if (queue.try_push(record)) return true;
    if (offer == kOwnershipOffers) break;
    const int ms = offer <= 4 ? (10 << (offer - 1)) : 160;
    sleep(std::chrono::milliseconds(ms));
  }
  return false;
}

// ---- construction ----

Inner::Inner(Config config) : config_(std::move(config)) {
  if (!config_.sleep) config_.sleep = [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); };
}

Inner::~Inner() = default;

velmora::Result<std::shared_ptr<Inner>> Inner::create(Config config) {
  auto loaded = read_selection_file(config.selection_path);
  std::shared_ptr<Inner> inner(new Inner(std::move(config)));
  {
    auto g = inner->runtime_.lock();
    g->status.native = NativeStatus::stopped();
    g->status.selected = loaded.selection;
    g->status.supported = inner->config_.supported;
    g->selection_damaged = loaded.damaged;
  }
  auto queue = std::make_shared<OwnershipQueue>(kOwnershipQueueCapacity);
  inner->ownership_ = std::make_unique<OwnershipSender>(queue);
  std::weak_ptr<Inner> weak = inner;
  try {
    std::thread([queue, weak] {
      while (auto r = queue->pop()) {
        auto in = weak.lock();
        if (!in) break;
        in->ownership_record(*r);
      }
      queue->close_receiving();
    }).detach();
    if (inner->config_.poller) {
      std::thread([weak] {
        for (;;) {
          std::chrono::nanoseconds interval;
          Sleep sleep;
          {
            auto in = weak.lock();
            if (!in) return;
            {
              auto g = in->runtime_.lock();
              if (g.poisoned() || g->closed) return;
            }
            if (!in->snapshot().supported) return;
            in->poller_pass();
            interval = in->config_.poll_interval;
            sleep = in->config_.sleep;
          }
          // The wait holds no reference, so the state can go meanwhile.
          sleep(interval);
        }
      }).detach();
    }
  } catch (const std::system_error& e) {
    return fail(std::string("input-sharing threads: ") + e.what());
  }
  return inner;
}

Status Inner::bump(Guard& g) {
  g->status.revision += 1;
  return g->status;
}

void Inner::publish(const Status& s) const {
  if (config_.publish) config_.publish(s);
}

Status Inner::snapshot() {
  auto g = runtime_.lock();
  return g->status;
}

velmora::Status Inner::save_selection(Runtime& rt, const Selection& selection) {
  return write_selection_file(config_.selection_path, selection, &rt.selection_damaged);
}

// ---- retirement and ownership ----

void Inner::retire_generation(std::optional<std::string> error, bool closing, std::optional<uint64_t> worker_seq) {
  std::shared_ptr<Worker> worker;
  Status copy;
  {
    auto g = runtime_.lock();
    if (g.poisoned()) return;
    if (worker_seq && *worker_seq != g->fence.worker_seq) return;
    if (closing) g->closed = true;
    worker = g->worker;
    g->fence.intent += 1;
    g->fence.starting = false;
    if (worker) g->fence.retiring = true;
    g->status.native.state = worker ? "returning" : "stopped";
    g->status.native.error = std::move(error);
    copy = bump(g);
  }
  publish(copy);
  if (worker) worker->shutdown();
}

void Inner::ownership_record(const OwnershipRecord& r) {
  if (!r.acquire) {
    bool closed;
    {
      auto g = runtime_.lock();
      if (g.poisoned() || r.worker_seq != g->fence.worker_seq) return;
      closed = g->closed;
    }
    if (config_.lease) config_.lease(r.worker_seq, r.epoch, false, !closed);
    return;
  }
  std::shared_ptr<Worker> worker;
  {
    auto g = runtime_.lock();
    if (g.poisoned()) return;
    if (g->closed || !g->worker || g->fence.worker_seq != r.worker_seq || g->fence.intent != r.intent ||
        g->fence.retiring)
      return;
    worker = g->worker;
  }
  const bool granted = config_.lease && config_.lease(r.worker_seq, r.epoch, true, false);
  bool still_valid, closed;
  {
    auto g = runtime_.lock();
    if (g.poisoned()) return;
    closed = g->closed;
    still_valid = !g->closed && g->worker && g->fence.worker_seq == r.worker_seq && g->fence.intent == r.intent &&
                  !g->fence.retiring;
  }
  if (granted && !still_valid && config_.lease) config_.lease(r.worker_seq, r.epoch, false, !closed);
  json::Object command{{"operation", "ownership-result"}, {"epoch", r.epoch}, {"allowed", granted && still_valid}};
  if (!worker->request(std::move(command), config_.timeouts.request)) worker->shutdown();
}

// ---- the worker ----

velmora::Result<std::pair<uint64_t, std::shared_ptr<Worker>>> Inner::ensure_worker_inner(
    std::optional<uint64_t> intent, std::optional<uint64_t> generation) {
  auto g = runtime_.lock();
  if (g.poisoned()) return fail(words::kWorkerExited);
  if (g->closed || (generation && *generation != generation_.load()) ||
      (intent && (*intent != g->fence.intent || !g->fence.starting)))
    return fail(words::kCancelled);
  if (!g->status.supported) return fail(words::kUnsupportedPlatform);
  if (g->fence.retiring) return fail(words::kBusy);
  if (g->worker) return std::pair{g->fence.worker_seq, g->worker};
  if (auto st = config_.resources.validate_executable(); !st) return fail(st.error());
  const uint64_t n = ++g->fence.worker_seq;
  std::weak_ptr<Inner> weak = weak_from_this();
  {
    std::lock_guard lock(exits_mutex_);
    ++exits_pending_;
  }
  auto spawned = Worker::spawn(
      config_.resources.service,
      [weak, n](json::Value record) {
        if (auto in = weak.lock()) in->on_record(n, record);
      },
      [weak, n] {
        if (auto in = weak.lock()) {
          in->on_exit(n);
          in->exit_handled();
        }
      });
  if (!spawned) {
    exit_handled();
    return fail(spawned.error());
  }
  g->worker = *spawned;
  return std::pair{n, *spawned};
}

void Inner::on_record(uint64_t n, const json::Value& record) {
  const json::Value* event = record.find("event");
  if (event && event->is_string() && event->as_string() == "ownership") {
    const json::Value* epoch = record.find("epoch");
    const json::Value* acquire = record.find("acquire");
    uint64_t e = 0;
    if (!epoch || !epoch->get_u64(&e) || !acquire || !acquire->is_bool()) return invalid_record(n, words::kInvalidRecord);
    uint64_t intent;
    {
      auto g = runtime_.lock();
      if (g.poisoned() || n != g->fence.worker_seq || !g->worker) return;
      intent = g->fence.intent;
    }
    if (!send_ownership(ownership_queue(), OwnershipRecord{n, e, acquire->as_bool(), intent}, config_.sleep))
      invalid_record(n, words::kOwnershipBacklog);
    return;
  }
  const json::Value* status = record.find("status");
  auto parsed = NativeStatus::parse(status ? *status : json::Value(nullptr));
  if (!parsed) return invalid_record(n, words::kInvalidRecord);
  if (const json::Value* err = record.find("error"); err && err->is_string() && !native_error(err->as_string()))
    return invalid_record(n, words::kInvalidRecord);
  Status copy;
  {
    auto g = runtime_.lock();
    if (g.poisoned() || n != g->fence.worker_seq || !g->worker || g->fence.retiring) return;
    g->status.native = std::move(*parsed);
    copy = bump(g);
  }
  publish(copy);
}

void Inner::on_exit(uint64_t n) {
  bool closed;
  {
    auto g = runtime_.lock();
    if (g.poisoned() || n != g->fence.worker_seq) return;
    g->fence.intent += 1;
    g->fence.starting = false;
    g->fence.retiring = true;
    closed = g->closed;
  }
  if (config_.lease) config_.lease(n, std::nullopt, false, !closed);
  Status copy;
  {
    auto g = runtime_.lock();
    if (g.poisoned() || n != g->fence.worker_seq) return;
    auto& native = g->status.native;
    const bool no_error = !native.error || native.error->empty();
    const bool orderly = (native.state == "returning" && no_error) || g->closed;
    g->worker.reset();
    g->fence.retiring = false;
    g->fence.starting = false;
    native.state = orderly ? "stopped" : "failed";
    if (!orderly && no_error) native.error = words::kWorkerExited;
    native.capabilities.uhid_prepared = false;
    copy = bump(g);
  }
  publish(copy);
}

void Inner::invalid_record(uint64_t n, const std::string& word) {
  std::shared_ptr<Worker> worker;
  Status copy;
  {
    auto g = runtime_.lock();
    if (g.poisoned()) return;
    if (n != g->fence.worker_seq || g->fence.retiring || !g->worker) return;
    worker = g->worker;
    g->fence.intent += 1;
    g->fence.starting = false;
    g->fence.retiring = true;
    g->status.native.state = "returning";
    g->status.native.error = word;
    copy = bump(g);
  }
  publish(copy);
  // The record thread must not wait for its own worker's end. When no thread
  // can be had, finishing ends the child without waiting for it.
  try {
    std::thread([worker] { worker->shutdown(); }).detach();
  } catch (const std::system_error&) {
    worker->finish(word);
  }
}

// ---- service operations ----

velmora::Status reply_result(const json::Value& reply) {
  const json::Value* status = reply.find("status");
  if (auto parsed = NativeStatus::parse(status ? *status : json::Value(nullptr)); !parsed) return fail(parsed.error());
  const json::Value* ok = reply.find("ok");
  if (ok && ok->is_bool() && ok->as_bool()) return {};
  const json::Value* err = reply.find("error");
  if (err && err->is_string() && native_error(err->as_string())) return fail(err->as_string());
  return fail(words::kConnectionFailed);
}

velmora::Status Inner::return_result(uint64_t worker_seq, const std::shared_ptr<Worker>& worker,
                                     const velmora::Result<json::Value>& outcome) {
  auto judge = [&]() -> velmora::Status {
    if (!outcome) return fail(outcome.error());
    const json::Value* status = outcome->find("status");
    auto parsed = NativeStatus::parse(status ? *status : json::Value(nullptr));
    if (!parsed) return fail(parsed.error());
    if (auto st = reply_result(*outcome); !st) return st;
    if (parsed->state == "stopped" || parsed->state == "local") return {};
    return fail(words::kInvalidRecord);
  };
  auto st = judge();
  if (!st) {
    retire_generation(st.error(), false, worker_seq);
    if (worker) worker->shutdown();
  }
  return st;
}

velmora::Status Inner::perform_for(ControlInput input, std::optional<uint64_t> generation) {
  const std::string& op = input.operation;
  if (op == "stop") {
    retire_generation(std::nullopt, false, std::nullopt);
    return {};
  }
  if (op == "return") return do_return();
  if (op != "status" && op != "devices" && op != "refresh" && op != "configure" && op != "start")
    return fail(words::kInvalidCommand);
  if (!snapshot().supported) return fail(words::kUnsupportedPlatform);
  if (op == "configure") return configure(input);
  if (op == "start") return start(input, generation);
  return simple_request(input, generation);
}

velmora::Status Inner::simple_request(const ControlInput& input, std::optional<uint64_t> generation) {
  auto attached = ensure_worker_inner(std::nullopt, generation);
  if (!attached) return fail(attached.error());
  json::Object command;
  if (input.operation == "status") {
    command = json::Object{{"operation", "status"}};
  } else {
    auto wanted = input.selection(snapshot().selected);
    if (!wanted) return fail(wanted.error());
    auto adb = adb_for(wanted->adb_path, generation ? *generation : generation_.load());
    if (!adb) return fail(adb.error());
    command = json::Object{{"operation", "devices"}, {"adbPath", adb->string()}};
  }
  auto reply = attached->second->request(std::move(command), config_.timeouts.request);
  if (!reply) return fail(reply.error());
  return reply_result(*reply);
}

velmora::Status Inner::configure(const ControlInput& input) {
  Status copy;
  {
    auto g = runtime_.lock();
    if (g.poisoned()) return fail(words::kLockPoisoned);
    if (g->fence.starting || g->fence.retiring) return fail(words::kBusy);
    if (g->status.native.state != "failed" && g->status.native.state != "stopped") return fail(words::kBusy);
    auto wanted = input.selection(g->status.selected);
    if (!wanted) return fail(wanted.error());
    if (auto st = save_selection(*g, *wanted); !st) return st;
    g->status.selected = std::move(*wanted);
    copy = bump(g);
  }
  publish(copy);
  return {};
}

velmora::Status Inner::start(const ControlInput& input, std::optional<uint64_t> generation) {
  Selection wanted;
  uint64_t intent = 0;
  uint32_t display_id = 0;
  Status copy;
  std::optional<uint64_t> retire_failed;
  {
    auto g = runtime_.lock();
    if (g.poisoned()) return fail(words::kLockPoisoned);
    if (g->closed || (generation && *generation != generation_.load())) return fail(words::kCancelled);
    const std::string& state = g->status.native.state;
    if (state == "failed" && g->worker) {
      retire_failed = g->fence.worker_seq;
    } else {
      if (state != "failed" && state != "stopped") return fail(words::kBusy);
      auto w = input.selection(g->status.selected);
      if (!w) return fail(w.error());
      wanted = std::move(*w);
      if (!wanted.serial) return fail(words::kInvalidSerial);
      if (!wanted.display_id) return fail(words::kInvalidDisplay);
      display_id = *wanted.display_id;
      auto begun = g->fence.begin_start();
      if (!begun) return fail(begun.error());
      intent = *begun;
      g->status.native.state = "connecting";
      g->status.native.error.reset();
      copy = bump(g);
    }
  }
  if (retire_failed) {
    // The caller asks again once the failed worker is gone.
    retire_generation(std::nullopt, false, retire_failed);
    return fail(words::kBusy);
  }
  publish(copy);
  bool retired_self = false;
  auto outcome = start_sequence(wanted, intent, display_id, &retired_self);
  {
    auto g = runtime_.lock();
    if (g.poisoned()) return fail(words::kLockPoisoned);
    if (g->fence.intent != intent) {
      // The sequence retired the worker itself for a failed request: that
      // failure is the answer, not a cancellation.
      if (retired_self) return outcome;
      return fail(words::kCancelled);
    }
    if (!g->fence.starting) return outcome;
    if (!g->fence.retiring) g->fence.starting = false;
    if (!outcome) {
      g->status.native.state = "failed";
      g->status.native.error = outcome.error();
    }
    copy = bump(g);
  }
  publish(copy);
  return outcome;
}

velmora::Status Inner::start_sequence(const Selection& wanted, uint64_t intent, uint32_t display_id,
                                      bool* retired_self) {
  if (auto st = config_.resources.validate_apk(); !st) return st;
  auto adb = adb_for(wanted.adb_path, generation_.load());
  if (!adb) return fail(adb.error());
  auto attached = ensure_worker_inner(intent, std::nullopt);
  if (!attached) return fail(attached.error());
  const auto [n, worker] = *attached;
  Status copy;
  {
    auto g = runtime_.lock();
    if (g.poisoned()) return fail(words::kLockPoisoned);
    if (n != g->fence.worker_seq || intent != g->fence.intent || g->fence.retiring || !g->worker ||
        g->worker != worker)
      return fail(words::kCancelled);
    if (auto st = save_selection(*g, wanted); !st) return st;
    g->status.selected = wanted;
    copy = bump(g);
  }
  publish(copy);
  json::Object command{{"operation", "start"},
                       {"serial", *wanted.serial},
                       {"edge", wanted.edge},
                       {"displayId", display_id},
                       {"androidDisplayId", wanted.android_display_id},
                       {"adbPath", adb->string()},
                       {"helperApk", config_.resources.apk.string()}};
  auto reply = worker->request(std::move(command), config_.timeouts.start);
  {
    auto g = runtime_.lock();
    if (g.poisoned()) return fail(words::kLockPoisoned);
    if (n != g->fence.worker_seq || intent != g->fence.intent || g->fence.retiring) return fail(words::kCancelled);
    g->fence.starting = false;
  }
  if (!reply) {
    retire_generation(reply.error(), false, n);
    *retired_self = true;
    return fail(reply.error());
  }
  return reply_result(*reply);
}

velmora::Status Inner::do_return() {
  bool was_starting;
  std::shared_ptr<Worker> worker;
  uint64_t seq;
  Status copy;
  {
    auto g = runtime_.lock();
    if (g.poisoned()) return fail(words::kLockPoisoned);
    was_starting = g->fence.starting;
    g->fence.intent += 1;
    g->fence.starting = false;
    if (g->worker && was_starting) g->fence.retiring = true;
    worker = g->worker;
    seq = g->fence.worker_seq;
    copy = bump(g);
  }
  publish(copy);
  if (was_starting) {
    retire_generation(std::nullopt, false, std::nullopt);
    return {};
  }
  if (!worker) return {};
  auto reply = worker->request(json::Object{{"operation", "return"}}, config_.timeouts.request);
  return return_result(seq, worker, reply);
}

// ---- the module's exit ----

void Inner::exit_handled() {
  {
    std::lock_guard lock(exits_mutex_);
    --exits_pending_;
  }
  exits_cv_.notify_all();
}

void Inner::stop() {
  flights_.close();
  {
    auto g = runtime_.lock();
    if (!g.poisoned()) g->closed = true;
  }
  generation_.fetch_add(1);
  retire_generation(std::nullopt, true, std::nullopt);
  flights_.wait_for_idle();
  // The retired worker's exit notice (its last status and the lease it gives
  // back) is told on a thread of its own; the shell that it calls into is
  // taken down once this returns.
  {
    std::unique_lock lock(exits_mutex_);
    exits_cv_.wait_for(lock, kExitNoticeWait, [&] { return exits_pending_ == 0; });
  }
  // Last: the service's own adb calls at its end still had a server.
  adb_server_.stop();
}

// ---- the shell's side ----

ControlOutput unavailable_output(bool supported) {
  ControlOutput out;
  out.ok = false;
  out.error = supported ? words::kInvalidResource : words::kUnsupportedPlatform;
  out.status.native = NativeStatus::stopped();
  out.status.selected = Selection::initial();
  out.status.supported = supported;
  return out;
}

velmora::Status setup(velmora::shell::App& app) {
  const std::filesystem::path folder = app.resource_dir() / "resources";
  Config config;
  config.resources = Resources::in(folder);
  velmora::shell::App* handle = &app;
  config.publish = [handle](const Status& s) { (void)handle->emit(kStatusEvent, status_json(s)); };
  config.lease = [handle](uint64_t seq, std::optional<uint64_t> epoch, bool acquire, bool restore) {
    return keyboard::share_lease(*handle, seq, epoch, acquire, restore);
  };
  auto root = velmora::app_root();
  if (!root) return fail(root.error());
  config.selection_path = *root / kSelectionFileName;
  config.supported = supported();
  config.own_adb_server = true;
  auto inner = Inner::create(std::move(config));
  if (!inner) return fail(inner.error());
  app.manage(std::make_shared<SharingModule>(SharingModule{*inner}));
  return {};
}

void stop(velmora::shell::App& app) {
  auto m = app.try_state<SharingModule>();
  if (!m || !m->inner) return;
  m->inner->stop();
}

ControlOutput control(velmora::shell::App& app, const ControlInput& input) {
  auto m = app.try_state<SharingModule>();
  if (!m || !m->inner) return unavailable_output(supported());
  return m->inner->control(input);
}

}  // namespace velmora_ui::input_sharing
