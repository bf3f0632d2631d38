#include "quarn_wm/fake_quarn_wm.hpp"

#include <cstring>

#include <fmt/format.h>

#include "velmora/json.hpp"

namespace velmora::fakes {

namespace m = velmora::platform::mach;

namespace {

// How often the serving thread looks whether it should stop.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

void send_to(m::port_t reply, const std::string& payload, std::vector<std::uint8_t>& buffer) {
  if (payload.size() > m::kMaxPayload) return;
  m::msg_build(buffer.data(), m::msgh_bits(m::MACH_MSG_TYPE_COPY_SEND, 0), reply, 0, 0, payload.data(),
               payload.size());
  (void)m::msg_send(reinterpret_cast<const m::mach_msg_header_t*>(buffer.data()));
}

}  // namespace

std::string FakeRequest::json() const {
  std::string_view b = body;
  while (!b.empty() && b.back() == '\0') b.remove_suffix(1);
  return std::string(b);
}

std::string nul_terminated(std::string_view json) {
  std::string out(json);
  out.push_back('\0');
  return out;
}

velmora::Result<std::unique_ptr<FakeQuarnWm>> FakeQuarnWm::start(std::string service_name) {
  std::unique_ptr<FakeQuarnWm> wm(new FakeQuarnWm());
  if (auto kr = m::port_allocate(&wm->port_); kr != m::KERN_SUCCESS)
    return velmora::fail(fmt::format("port_allocate failed with {}", kr));
  m::port_set_queue_limit(wm->port_, m::MACH_PORT_QLIMIT_MAX);
  auto bs = m::task_get_bootstrap_port();
  if (!bs) return velmora::fail(bs.error());
  if (auto kr = m::bootstrap_register(*bs, service_name, wm->port_); kr != m::KERN_SUCCESS)
    return velmora::fail(fmt::format("bootstrap_register of {} failed with {}", service_name, kr));
  wm->thread_ = std::thread([w = wm.get()] { w->serve(); });
  return wm;
}

FakeQuarnWm::~FakeQuarnWm() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  if (thread_.joinable()) thread_.join();
  for (m::port_t p : subscribers_) m::port_deallocate(p);
  if (port_) m::port_mod_refs(port_, m::PortRight::Receive, -1);
}

void FakeQuarnWm::answer(FakeAnswer a) {
  std::lock_guard lock(mu_);
  script_.push_back(std::move(a));
}

void FakeQuarnWm::answer_all_with(std::function<FakeAnswer(const FakeRequest&)> responder) {
  std::lock_guard lock(mu_);
  responder_ = std::move(responder);
}

std::vector<FakeRequest> FakeQuarnWm::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

bool FakeQuarnWm::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void FakeQuarnWm::keep_subscribers(bool on) {
  std::lock_guard lock(mu_);
  keep_subscribers_ = on;
}

std::size_t FakeQuarnWm::publish(std::string_view event_json) {
  std::vector<std::uint8_t> out(m::kMaxMessageSize);
  const std::string payload = nul_terminated(event_json);
  std::lock_guard lock(mu_);
  for (m::port_t p : subscribers_) send_to(p, payload, out);
  arrived_.notify_all();
  return subscribers_.size();
}

std::size_t FakeQuarnWm::subscriber_count() const {
  std::lock_guard lock(mu_);
  return subscribers_.size();
}

bool FakeQuarnWm::wait_for_subscribers(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return arrived_.wait_for(lock, timeout, [&] { return subscribers_.size() >= n; });
}

void FakeQuarnWm::serve() {
  std::vector<std::uint8_t> in(m::kReceiveBufferSize), out(m::kMaxMessageSize);
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
    }
    if (m::msg_receive(port_, in.data(), in.size(), kPollInterval) != m::KERN_SUCCESS) continue;
    FakeRequest request;
    std::memcpy(&request.header, in.data(), m::kHeaderSize);
    request.body.assign(reinterpret_cast<const char*>(in.data() + m::kHeaderSize),
                        request.header.msgh_size - m::kHeaderSize);
    const m::port_t reply = request.header.msgh_remote_port;
    request.had_reply_port = reply != 0;

    FakeAnswer answer = FakeAnswer::of(nul_terminated(kDefaultReply));
    {
      std::lock_guard lock(mu_);
      if (!script_.empty()) {
        answer = std::move(script_.front());
        script_.pop_front();
      } else if (responder_) {
        answer = responder_(request);
      }
      requests_.push_back(request);
    }
    if (reply) {
      if (!answer.no_reply) {
        send_to(reply, answer.reply, out);
        for (const auto& event : answer.events) send_to(reply, event, out);
      }
      std::lock_guard lock(mu_);
      if (!answer.no_reply && keep_subscribers_ && request.json().starts_with("{\"subscribe\""))
        subscribers_.push_back(reply);
      else
        m::port_deallocate(reply);
    }
    arrived_.notify_all();
  }
}

// ---- workspaces ----

namespace {

namespace json = velmora::json;

// Built by moving each member in place: a braced list's members are copied,
// which made the fake's answer cost several times the window manager's own.
json::Value workspace_json(const FakeWorkspaceWorld::Workspace& w) {
  json::Array windows;
  windows.reserve(w.windows.size());
  for (const auto& win : w.windows) {
    json::Object id;
    id.reserve(2);
    id.push_back("pid", json::Value(std::int64_t(win.pid)));
    id.push_back("idx", json::Value(win.idx));
    json::Object window;
    window.reserve(4);
    window.push_back("app_name", json::Value(win.app));
    window.push_back("id", json::Value(std::move(id)));
    window.push_back("title", json::Value(win.app + " window"));
    window.push_back("window_server_id", json::Value(win.idx));
    windows.push_back(json::Value(std::move(window)));
  }
  json::Object out;
  out.reserve(5);
  out.push_back("index", json::Value(w.index));
  out.push_back("name", json::Value(w.name));
  out.push_back("is_active", json::Value(w.active));
  out.push_back("windows", json::Value(std::move(windows)));
  out.push_back("layout_mode", json::Value("bsp"));
  return json::Value(std::move(out));
}

std::string data_reply(const std::string& data_json) { return nul_terminated("{\"data\":" + data_json + "}"); }
const std::string kErrorReply = nul_terminated(R"({"error":{"message":"refused by the fake"}})");

}  // namespace

std::string FakeWorkspaceWorld::data_json(const std::string* display) const {
  json::Array out;
  out.reserve(workspaces.size());
  for (const auto& w : workspaces)
    if (!display || w.display == *display) out.push_back(workspace_json(w));
  return json::write(json::Value(std::move(out)));
}

bool FakeWorkspaceWorld::switch_to(std::int64_t index, const std::string* display) {
  bool found = false;
  for (const auto& w : workspaces) found = found || (w.index == index && (!display || w.display == *display));
  if (!found) return false;
  for (auto& w : workspaces)
    if (!display || w.display == *display) w.active = w.index == index;
  return true;
}

std::function<FakeAnswer(const FakeRequest&)> FakeWorkspaceService::responder() {
  return [this](const FakeRequest& r) { return answer(r); };
}

std::vector<std::string> FakeWorkspaceService::switches() const {
  std::lock_guard lock(mu_);
  return switches_;
}

FakeAnswer FakeWorkspaceService::answer(const FakeRequest& request) {
  auto parsed = json::parse(request.json());
  std::lock_guard lock(mu_);
  if (!parsed || !parsed->is_object() || parsed->as_object().size() != 1) return FakeAnswer::of(kErrorReply);
  const json::Member& only = parsed->as_object().members().front();
  const std::string& key = only.key;
  const json::Value& body = only.value;
  if (key == "subscribe") return FakeAnswer::of(nul_terminated(R"({"data":null})"));
  FakeAnswer silent;
  silent.no_reply = true;
  if (settings_.silent) return silent;
  auto text = [&](const char* field) -> const std::string* {
    const json::Value* v = body.find(field);
    return v && v->is_string() ? &v->as_string() : nullptr;
  };
  if (key == "get_workspaces") {
    if (settings_.refuse_queries) return FakeAnswer::of(kErrorReply);
    return FakeAnswer::of(data_reply(settings_.empty_list ? "[]" : world_.data_json()));
  }
  if (key == "get_workspaces_for_display") {
    const std::string* uuid = text("display_uuid");
    if (settings_.refuse_queries || !uuid) return FakeAnswer::of(kErrorReply);
    return FakeAnswer::of(data_reply(world_.data_json(uuid)));
  }
  std::int64_t index = 0;
  if (key == "switch_workspace_for_display") {
    switches_.push_back(request.json());
    const json::Value* i = body.find("index");
    const std::string* uuid = text("display_uuid");
    if (settings_.ignore_switches) return FakeAnswer::of(data_reply("null"));
    if (settings_.refuse_switches || !i || !i->get_i64(&index) || !uuid || !world_.switch_to(index, uuid))
      return FakeAnswer::of(kErrorReply);
    return FakeAnswer::of(data_reply("null"));
  }
  if (key == "execute_command") {
    switches_.push_back(request.json());
    const json::Value* command = body.find("command");
    const json::Value* layout = command ? command->find("layout") : nullptr;
    const json::Value* i = layout ? layout->find("switch_to_workspace") : nullptr;
    if (settings_.ignore_switches) return FakeAnswer::of(data_reply("null"));
    if (settings_.refuse_switches || !i || !i->get_i64(&index) || !world_.switch_to(index))
      return FakeAnswer::of(kErrorReply);
    return FakeAnswer::of(data_reply("null"));
  }
  return FakeAnswer::of(kErrorReply);
}

FakeWorkspaceWorld grid_world(int count, int windows, const std::string& display) {
  FakeWorkspaceWorld world;
  for (int i = 0; i < count; ++i) {
    FakeWorkspaceWorld::Workspace w;
    w.index = i;
    w.name = std::to_string(i + 1);
    w.active = i == 0;
    w.display = display;
    for (int j = 0; j < windows; ++j)
      // The same application (one process) has a window on every workspace.
      w.windows.push_back({fmt::format("App{}", j), 1000 + j, std::int64_t(i) * 1000 + j + 1});
    world.workspaces.push_back(std::move(w));
  }
  return world;
}

}  // namespace velmora::fakes
