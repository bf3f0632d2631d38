#include "keyboard/keyboard_module.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "desktop/desktop_menu.hpp"
#include "desktop/desktop_settings.hpp"
#include "keyboard/keyboard_lifecycle.hpp"
#include "keyboard/keymap_checks.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/os_error.hpp"
#include "velmora/outside.hpp"
#include "velmora/own_folder.hpp"
#include "velmora/support_dir.hpp"

namespace velmora_ui::keyboard {

namespace json = velmora::json;
using velmora::fail;

namespace {

// ok, and `state` inside status, of a status record.
bool response_ok(const json::Value& r) { return is_true(r.find("ok")); }
std::string response_state(const json::Value& r) {
  const json::Value* s = r.find("status");
  const json::Value* state = s && s->is_object() ? s->find("state") : nullptr;
  return state && state->is_string() ? state->as_string() : std::string();
}
bool response_enabled(const json::Value& r) { return reply_enabled(r) == true; }

void set_ok(json::Value& r, bool ok) {
  if (r.is_object()) r.as_object().set("ok", ok);
}

// Whether the entry exists (a broken link counts); an error other than a
// missing entry is returned.
velmora::Result<bool> entry_exists(const fs::path& p) {
  struct stat st{};
  if (::lstat(p.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return fail(velmora::os_error_text(errno));
}

velmora::Status open_with_system(const std::string& link) {
  velmora::outside::Options o;
  o.program = {"open", {"/usr/bin/open"}, std::nullopt};
  o.args = {link};
  o.stdout_mode = velmora::Stdio::Null;
  o.stderr_mode = velmora::Stdio::Null;
  // Not waited for: a dropped program is reaped in the background.
  auto started = velmora::outside::Running::start(std::move(o));
  if (!started) return fail(started.error());
  return {};
}

}  // namespace

json::Value ControlOutput::to_json() const {
  return json::Object{{"response", response},
                      {"path", path},
                      {"text", text ? json::Value(*text) : json::Value(nullptr)}};
}

KeyboardModule::KeyboardModule(fs::path support_dir, fs::path engine_path, fs::path seed_keymap_path,
                               ActivationGuard guard, ModuleHooks hooks)
    : support_dir_(std::move(support_dir)),
      keymap_path_(support_dir_ / kKeymapRelative),
      engine_path_(std::move(engine_path)),
      seed_keymap_path_(std::move(seed_keymap_path)),
      guard_(std::move(guard)),
      hooks_(std::move(hooks)) {
  if (!hooks_.record) hooks_.record = [](std::string_view e) { keyboard_lifecycle::record(e); };
  if (!hooks_.open_settings) hooks_.open_settings = open_with_system;
}

void KeyboardModule::record(std::string_view event) const { hooks_.record(event); }

bool KeyboardModule::enable_on_launch() const {
  return desktop::read_settings_at(support_dir_).keyboardEnabledOnLaunch;
}

velmora::Status KeyboardModule::ensure_controller(ControllerSlot& s) {
  if (s.controller) return {};
  if (exiting.load()) return fail(kExitingText);
  fs::path folder = keymap_path_.parent_path();
  if (folder.empty()) return fail(kNoKeymapFolderText);
  if (auto made = velmora::atomic_file::make_private_folders(folder); !made) return fail(made.error());
  fs::path target = folder / "keymap.toml";
  auto exists = entry_exists(target);
  if (!exists) return fail(exists.error());
  if (*exists) {
    auto text = velmora::atomic_file::read_text(target);
    if (!text) return fail(text.error());
  } else {
    fs::path legacy = folder / kLegacyKeymapName;
    auto has_legacy = entry_exists(legacy);
    if (!has_legacy) return fail(has_legacy.error());
    auto text = velmora::atomic_file::read_text(*has_legacy ? legacy : seed_keymap_path_);
    if (!text) return fail(text.error());
    auto temp = write_temporary(folder, *text);
    if (!temp) return fail(temp.error());
    auto remove_temp = [&] { ::unlink(temp->c_str()); };
    if (auto st = validate_candidate(engine_path_, *temp); !st) {
      remove_temp();
      return st;
    }
    // Moved without replacing: a keymap that appeared meanwhile wins.
    if (::link(temp->c_str(), target.c_str()) != 0 && errno != EEXIST) {
      int err = errno;
      remove_temp();
      return fail(velmora::os_error_text(err));
    }
    remove_temp();
  }
  struct stat st{};
  if (::stat(engine_path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(kEngineMissingText);
  auto made = Controller::new_guarded(engine_path_, keymap_path_, guard_, hooks_.record);
  if (!made) return fail(made.error());
  s.controller = std::move(*made);
  record("integrated_backend_started_paused");
  return {};
}

json::Value KeyboardModule::status_response(ControllerSlot& s) {
  velmora::Result<json::Value> reply = fail("");
  if (auto st = ensure_controller(s); !st) reply = fail(st.error());
  else reply = s.controller->request("status");
  if (reply) return snapshot(std::move(*reply));
  return snapshot(json::Object{{"ok", false},
                               {"error", reply.error()},
                               {"transport_failed", true},
                               {"status", json::Object{{"enabled", false}}}});
}

json::Value KeyboardModule::snapshot(json::Value reply) const {
  if (!reply.is_object()) reply = json::Object{};
  json::Object& top = reply.as_object();
  json::Value* found = top.find("status");
  if (!found || !found->is_object()) found = &top.set("status", json::Object{});
  json::Object& status = found->as_object();
  if (!status.contains("enabled")) status.set("enabled", false);
  if (!status.contains("config_valid")) status.set("config_valid", false);
  if (!status.contains("permissions"))
    status.set("permissions", json::Object{{"accessibility", false}, {"input_monitoring", false}});
  status.set("supported", true);
  status.set("unsupported", false);
  status.set("enable_on_launch", enable_on_launch());
  const json::Value* err = top.find("error");
  std::string error = err && err->is_string() ? err->as_string() : std::string();
  bool transport_failed = is_true(top.find("transport_failed"));

  std::string reason;
  if (auto guarded = guard_.blocked_reason()) {
    reason = *guarded;
  } else if (is_true(status.find("config_valid"))) {
    const json::Value* perms = status.find("permissions");
    bool granted = perms && perms->is_object() && is_true(perms->find("accessibility")) &&
                   is_true(perms->find("input_monitoring"));
    if (!granted) reason = kPermissionsText;
  } else {
    const json::Value* config_error = status.find("config_error");
    reason = config_error && config_error->is_string() && !config_error->as_string().empty()
                 ? config_error->as_string()
                 : std::string(kSaveValidKeymapText);
  }
  std::string state;
  if (transport_failed) state = "failed";
  else if (!error.empty()) state = reason.empty() ? "failed" : "blocked";
  else if (!reason.empty()) state = "blocked";
  else if (is_true(status.find("enabled"))) state = "running";
  else state = "paused";
  status.set("state", state);
  status.set("blocked_reason", reason);
  status.set("error", error);
  return reply;
}

template <class F>
velmora::Result<json::Value> KeyboardModule::controller_step(ControllerSlot& s, F&& call) {
  if (auto st = ensure_controller(s); !st) return fail(st.error());
  velmora::Result<json::Value> reply = call(*s.controller);
  if (reply) return snapshot(std::move(*reply));
  json::Value r = status_response(s);
  set_ok(r, false);
  r.as_object().set("error", reply.error());
  return snapshot(std::move(r));
}

velmora::Result<ControlOutput> KeyboardModule::handle(const ControlInput& input) {
  if (exiting.load()) return fail(kExitingText);
  const std::string& op = input.operation;
  std::optional<velmora::PoisonedMutex<LeaseTable>::Guard> lease_hold;
  if (op == "save" || op == "pause" || op == "enable" || op == "reload") {
    lease_hold.emplace(lease.lock());
    if (lease_hold->poisoned()) return fail(kServiceLockText);
    if ((*lease_hold)->holder) {
      if (op == "pause") (*lease_hold)->holder->restore_remapping = false;
      else return fail(kLeaseHeldText);
    }
  }
  auto slot_hold = slot.lock();
  if (slot_hold.poisoned()) return fail(kServiceLockText);
  return run_operation(input, *slot_hold);
}

velmora::Result<ControlOutput> KeyboardModule::run_operation(const ControlInput& input, ControllerSlot& s) {
  ControlOutput out;
  out.path = keymap_path_.string();
  const std::string& op = input.operation;
  auto finish = [&](velmora::Result<json::Value> r) -> velmora::Result<ControlOutput> {
    if (!r) return fail(r.error());
    out.response = std::move(*r);
    return out;
  };
  if (op == "status") return finish(status_response(s));
  if (op == "read") {
    out.response = status_response(s);
    auto exists = entry_exists(keymap_path_);
    if (!exists) return fail(exists.error());
    if (*exists) {
      auto text = velmora::atomic_file::read_text(keymap_path_);
      if (!text) return fail(text.error());
      out.text = std::move(*text);
    } else {
      out.text = std::string();
    }
    return out;
  }
  if (op == "save") {
    if (!input.text) return fail("text required");
    if (!input.expected) return fail("expected required");
    return finish(controller_step(s, [&](Controller& c) { return c.save(*input.text, *input.expected); }));
  }
  if (op == "pause" || op == "enable")
    return finish(controller_step(s, [&](Controller& c) { return c.request(op); }));
  if (op == "reload") {
    // The keyboard's text as it stands before the reload; a missing file
    // reads as empty, one that cannot be read is the operation's error.
    if (auto st = ensure_controller(s); !st) return fail(st.error());
    std::string text;
    std::error_code ec;
    if (fs::exists(keymap_path_, ec)) {
      auto read = velmora::atomic_file::read_text(keymap_path_);
      if (!read) return fail(read.error());
      text = std::move(*read);
    }
    out.text = std::move(text);
    return finish(controller_step(s, [](Controller& c) { return c.reload_preserving_state(); }));
  }
  if (op == "set-startup") {
    if (!input.enabled) return fail("enabled required");
    if (auto st = save_startup_preference(support_dir_, *input.enabled); !st) return fail(st.error());
    json::Value r = status_response(s);
    set_ok(r, true);
    return finish(std::move(r));
  }
  if (op == "accessibility" || op == "input-monitoring") {
    std::string anchor = op == "accessibility" ? "Privacy_Accessibility" : "Privacy_ListenEvent";
    if (auto st = hooks_.open_settings(std::string(kSettingsLink) + anchor); !st) return fail(st.error());
    return finish(status_response(s));
  }
  return fail(kUnsupportedOperationText);
}

velmora::Status KeyboardModule::acquire_share_lease(uint64_t generation, uint64_t ticket) {
  uint64_t epoch = 0;
  {
    auto g = lease.lock();
    if (g.poisoned()) return fail(kServiceLockText);
    if (exiting.load()) return fail(kExitingText);
    if (auto reason = guard_.blocked_reason()) return fail(*reason);
    if (g->holder) {
      if (g->holder->generation == generation && g->holder->ticket == ticket) return {};
      return fail(kLeaseInUseText);
    }
    if (g->acquiring) return fail(kLeaseInUseText);
    bool fresh = generation > g->last_generation || (generation == g->last_generation && ticket > g->last_ticket);
    if (!fresh) return fail(kLeaseStaleText);
    g->last_generation = generation;
    g->last_ticket = ticket;
    g->acquiring = true;
    epoch = g->epoch;
  }
  bool restore = false;
  velmora::Status paused = [&]() -> velmora::Status {
    auto s = slot.lock();
    if (s.poisoned()) return fail(kServiceLockText);
    if (auto st = ensure_controller(*s); !st) return st;
    auto status = s->controller->request("status");
    if (!status) return fail(status.error());
    if (!is_true(status->find("ok"))) return fail(kStatusUnknownText);
    auto enabled = reply_enabled(*status);
    if (!enabled) return fail(kStatusBadText);
    restore = *enabled;
    Backend& b = s->controller->backend();
    b.share_suspended = true;
    b.last_enabled = false;
    auto pause = b.request("pause");
    if (pause && is_true(pause->find("ok")) && reply_enabled(*pause) == false) return {};
    b.share_suspended = false;
    return fail(kPauseUnconfirmedText);
  }();
  {
    auto g = lease.lock();
    if (g.poisoned()) return fail(kServiceLockText);
    g->acquiring = false;
    if (!paused) return paused;
    if (!g->holder && g->epoch == epoch) {
      g->holder = LeaseHolder{generation, ticket, restore};
      g->epoch += 1;
      return {};
    }
  }
  // Someone else acted on the lease meanwhile: give the keyboard back.
  {
    auto s = slot.lock();
    if (!s.poisoned() && s->controller) {
      s->controller->backend().share_suspended = false;
      if (restore) (void)s->controller->request("enable");
    }
  }
  return fail(kLeaseInUseText);
}

void KeyboardModule::release_share_lease(uint64_t generation, std::optional<uint64_t> ticket, bool resume) {
  LeaseHolder released;
  {
    auto g = lease.lock();
    if (g.poisoned()) return;
    if (g->acquiring || !g->holder || g->holder->generation != generation) return;
    if (ticket && *ticket != g->holder->ticket) return;
    g->epoch += 1;
    released = *g->holder;
    g->holder.reset();
  }
  auto s = slot.lock();
  if (s.poisoned() || !s->controller) return;
  s->controller->backend().share_suspended = false;
  if (resume && released.restore_remapping && !exiting.load()) (void)s->controller->request("enable");
}

velmora::Result<ControlOutput> KeyboardModule::initialize_at_launch() {
  auto status = handle({"status"});
  if (!status) return status;
  if (!enable_on_launch()) return status;
  if (response_ok(status->response) && response_state(status->response) == "paused") {
    auto enabled = handle({"enable"});
    if (!enabled) return enabled;
    bool on = response_ok(enabled->response) && response_enabled(enabled->response);
    record(on ? "startup_remapping_enabled" : "startup_remapping_refused");
    return enabled;
  }
  set_ok(status->response, false);
  record(response_state(status->response) == "failed" ? "startup_backend_unavailable" : "startup_remapping_refused");
  return status;
}

velmora::Result<ControlOutput> KeyboardModule::toggle_from_tray() {
  auto status = handle({"status"});
  if (!status) return status;
  if (response_enabled(status->response)) return handle({"pause"});
  if (response_ok(status->response) && response_state(status->response) == "paused") return handle({"enable"});
  return status;
}

void KeyboardModule::stop() {
  exiting.store(true);
  auto s = slot.lock();
  if (s.poisoned()) return;
  std::unique_ptr<Controller> controller = std::move(s->controller);
  if (controller) {
    controller->backend().request_timeout = std::chrono::milliseconds(500);
    controller.reset();  // asks the child to quit, then ends it
  }
}

ControlOutput setup_failure_output(const std::string& message) {
  auto root = velmora::app_root();
  fs::path support = root ? *root : fs::path();
  bool on_launch = desktop::read_settings_at(support).keyboardEnabledOnLaunch;
  json::Object status{{"state", "failed"},
                      {"enabled", false},
                      {"config_valid", false},
                      {"supported", true},
                      {"unsupported", false},
                      {"permissions", json::Object{{"accessibility", false}, {"input_monitoring", false}}},
                      {"blocked_reason", ""},
                      {"error", message},
                      {"enable_on_launch", on_launch}};
  ControlOutput out;
  out.response = json::Object{{"ok", false}, {"error", message}, {"status", std::move(status)}};
  out.path = root ? (*root / kKeymapRelative).string() : std::string();
  return out;
}

ControlOutput KeyboardSetupFailure::response() const { return setup_failure_output(message); }

velmora::Status save_startup_preference(const fs::path& support_dir, bool enabled) {
  auto g = desktop::settings_write_lock().lock();
  if (g.poisoned()) return fail(kSettingsLockText);
  auto settings = desktop::read_settings_at(support_dir);
  settings.keyboardEnabledOnLaunch = enabled;
  return desktop::save_settings_at(settings, support_dir);
}

velmora::Status setup(velmora::shell::App& app) {
  auto root = velmora::app_root();
  if (!root) return fail(root.error());
  const char* home = std::getenv("HOME");
  if (!home) return fail(kHomeUnavailableText);
  fs::path resources = app.resource_dir();
  auto module = std::make_shared<KeyboardModule>(*root, resources / kEngineResource, resources / kSeedKeymapResource,
                                                 ActivationGuard::for_home(home));
  app.manage(module);
  velmora::shell::App* handle = &app;
  // The switch-on at launch, once; the tray follows its outcome.
  std::thread([handle, module] {
    auto out = module->initialize_at_launch();
    // Once the exit began the application may be gone.
    if (out && !module->exiting.load()) desktop::update_keyboard_tray(*handle, out->response);
  }).detach();
  // Every 2 seconds the tray follows the keyboard, skipping a pass while a
  // command holds the controller.
  std::weak_ptr<KeyboardModule> weak = module;
  std::thread([handle, weak] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      auto m = weak.lock();
      if (!m || m->exiting.load()) return;
      json::Value response;
      {
        auto s = m->slot.try_lock();
        if (!s || s->poisoned()) continue;
        response = m->status_response(**s);
      }
      if (!m->exiting.load()) desktop::update_keyboard_tray(*handle, response);
    }
  }).detach();
  return {};
}

void record_setup_failure(velmora::shell::App& app, const std::string& error) {
  keyboard_lifecycle::record("integrated_setup_failed");
  auto failure = std::make_shared<KeyboardSetupFailure>(KeyboardSetupFailure{error});
  desktop::update_keyboard_tray(app, failure->response().response);
  app.manage(failure);
}

void stop(velmora::shell::App& app) {
  if (auto m = app.try_state<KeyboardModule>()) m->stop();
}

velmora::Result<ControlOutput> control(velmora::shell::App& app, const ControlInput& input) {
  if (auto m = app.try_state<KeyboardModule>()) {
    auto out = m->handle(input);
    if (out) desktop::update_keyboard_tray(app, out->response);
    return out;
  }
  if (auto failure = app.try_state<KeyboardSetupFailure>()) {
    ControlOutput out = failure->response();
    if (input.operation == "set-startup") {
      if (!input.enabled) return fail("enabled required");
      auto root = velmora::app_root();
      if (!root) return fail(root.error());
      if (auto st = save_startup_preference(*root, *input.enabled); !st) return fail(st.error());
      set_ok(out.response, true);
      out.response.as_object().find("status")->as_object().set("enable_on_launch", *input.enabled);
    }
    desktop::update_keyboard_tray(app, out.response);
    return out;
  }
  return fail(kNotReadyText);
}

void tray_toggle(velmora::shell::App& app) {
  velmora::Result<ControlOutput> out = fail(kNotReadyText);
  if (auto m = app.try_state<KeyboardModule>()) out = m->toggle_from_tray();
  if (out) desktop::update_keyboard_tray(app, out->response);
  bool show = !out || !response_ok(out->response) || response_state(out->response) == "failed" ||
              response_state(out->response) == "blocked";
  if (!show) return;
  desktop::reopen(app);
  (void)app.emit_to("main", desktop::kMenuEvent, "\"keyboard\"");
}

bool share_lease(velmora::shell::App& app, uint64_t generation, std::optional<uint64_t> ticket, bool acquire,
                 bool resume) {
  auto m = app.try_state<KeyboardModule>();
  if (!m) return false;
  if (!acquire) {
    m->release_share_lease(generation, ticket, resume);
    return true;
  }
  if (!ticket) return false;
  return bool(m->acquire_share_lease(generation, *ticket));
}

}  // namespace velmora_ui::keyboard
