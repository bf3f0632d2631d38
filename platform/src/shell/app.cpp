#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "platform/shell.hpp"
#include "platform/shell_web.hpp"
#include "velmora/end_signals.hpp"
#include "velmora/run_loop.hpp"
#include "velmora/support_dir.hpp"

namespace velmora::shell {

namespace {
constexpr const char* kNoWebViewText = "웹 화면이 아직 열리지 않았습니다";
}  // namespace

Builder::Builder() : state_(std::make_shared<StateRegistry>()) {}

Builder& Builder::plugin(Plugin p) {
  plugins_.push_back(std::move(p));
  return *this;
}
Builder& Builder::on_window_event(WindowEventHandler h) {
  window_handler_ = std::move(h);
  return *this;
}
Builder& Builder::setup(SetupStep s) {
  setup_ = std::move(s);
  return *this;
}
Builder& Builder::invoke_handler(InvokeHandler h) {
  invoke_ = std::move(h);
  return *this;
}

Result<std::unique_ptr<App>> Builder::build(ShellContext context) {
  if (context.product_name.empty() || context.identifier.empty())
    return fail("application context without a name or identifier");
  for (size_t i = 0; i < context.windows.size(); ++i)
    for (size_t j = i + 1; j < context.windows.size(); ++j)
      if (context.windows[i].label == context.windows[j].label)
        return fail(fmt::format("a window with the label `{}` already exists", context.windows[i].label));
  return std::unique_ptr<App>(new App(*this, std::move(context)));
}

App::App(Builder& b, ShellContext context)
    : context_(std::move(context)),
      state_(b.state_),
      plugins_(std::move(b.plugins_)),
      setup_(std::move(b.setup_)),
      invoke_(std::move(b.invoke_)),
      window_handler_(std::move(b.window_handler_)),
      // Made here, on the thread that will run it, so work can be queued for
      // the main thread before the run starts.
      loop_(std::make_unique<RunLoop>()),
      pool_(std::make_unique<WorkerPool>()),
      main_id_(std::this_thread::get_id()) {}

App::~App() {
  if (web_) web_->stop();
  pool_->shutdown();
}

bool App::on_main_thread() const { return std::this_thread::get_id() == main_id_; }

bool App::post_main(std::function<void()> job) {
  std::lock_guard lock(post_m_);
  if (exiting_ || ended_ || !loop_) return false;
  loop_->post([this, job = std::move(job)]() mutable {
    // Only a run whose setup failed ends with work still queued: it is
    // dropped, which answers run_on_main's waiters.
    if (!ended_) job();
  });
  return true;
}

int App::run(RunEventHandler on_run_event) {
  (void)end_signals::block();
  run_handler_ = std::move(on_run_event);
  main_id_ = std::this_thread::get_id();
  end_signals_ = end_signals::Watch(*loop_, [this](int) { request_exit(); });

  windows_.set_handler(window_handler_);
  windows_.set_observer([this](Window& w, WindowEvent& e) { present_if_disconnected(w, e); });
  for (const auto& wc : context_.windows) windows_.create(wc);
  for (const auto& wc : context_.windows) open_webview(wc.label, wc.label);

  WebServerOptions web;
  web.preferred_port = context_.preferred_port;
  web.assets = context_.assets;
  web.file_roots = context_.file_roots;
  web.content_security_policy = context_.content_security_policy;
  web.allowed = context_.allowed;
  web.on_page_load = [this](std::string window) {
    post_main([this, window = std::move(window)] { navigate_webview(window); });
  };
  web.on_call = [this](WebCall call, Responder r) {
    deliver({std::move(call.command), std::move(call.window), std::move(call.body), std::move(r)});
  };
  auto server = WebServer::start(std::move(web));
  if (!server) {
    std::fprintf(stderr, "error while building Velmora: %s\n", server.error().c_str());
    return 1;
  }
  web_ = std::move(*server);
  web_live_.store(web_.get(), std::memory_order_release);

  for (auto& p : plugins_)
    if (p.on_setup) p.on_setup(*this);
  if (setup_) {
    if (auto st = setup_(*this); !st) {
      std::fprintf(stderr, "Failed to setup app: %s\n", st.error().c_str());
      std::fflush(stderr);
      {
        std::lock_guard lock(post_m_);
        exiting_ = true;
        ended_ = true;
      }
      loop_->run_once(Nanos(0));  // drops what was queued, answering its waiters
      web_->stop();
      return 1;
    }
  }
  // One turn at a time, so plugins hear each time the pending work is done.
  while (!loop_stopped_) {
    loop_->run_once(std::nullopt);
    for (auto& p : plugins_)
      if (p.on_events_cleared) p.on_events_cleared(*this);
  }

  // Nothing is left queued: post_main takes no work once the exit began, and
  // what it took ran before the exit's own step.
  ended_ = true;
  web_->stop();
  pool_->shutdown();
  return exit_code_;
}

void App::exit(int code) {
  std::lock_guard lock(post_m_);
  if (exiting_.exchange(true)) return;
  exit_code_ = code;
  if (!loop_) return;
  // On the main thread as every run event; a request from inside a handler
  // runs after it.
  loop_->post([this, code] { do_exit(code); });
}

void App::do_exit(int code) {
  RunEvent requested{RunEventKind::exit_requested, code};
  if (run_handler_) run_handler_(*this, requested);
  RunEvent ending{RunEventKind::exit, code};
  if (run_handler_) run_handler_(*this, ending);
  for (auto& p : plugins_)
    if (p.on_exit) p.on_exit(*this);
  loop_stopped_ = true;
  loop_->stop();
}

void App::reopen() {
  post_main([this] {
    RunEvent e{RunEventKind::reopen};
    if (run_handler_) run_handler_(*this, e);
  });
}

void App::deliver(InvokeCall call) {
  if (ended_ || exiting_) {
    call.responder.reply({ReplyKind::error, json_quote(kShuttingDownText)});
    return;
  }
  auto shared = std::make_shared<InvokeCall>(std::move(call));
  if (!post_main([this, shared] { dispatch_on_main(*shared); }))
    shared->responder.reply({ReplyKind::error, json_quote(kShuttingDownText)});
}

void App::dispatch_on_main(InvokeCall& call) {
  if (call.command.rfind("plugin:", 0) == 0) {
    if (!context_.allowed || !context_.allowed(call.window, call.command)) {
      call.responder.reply({ReplyKind::forbidden, json_quote(fmt::format(kNotAllowedFormat, call.command))});
      return;
    }
    if (run_shell_command(call)) return;
  } else if (invoke_ && invoke_(*this, call)) {
    return;
  }
  call.responder.reply({ReplyKind::error, json_quote(fmt::format(kNotFoundFormat, call.command))});
}

std::shared_ptr<WebView> App::webview(std::string_view label) const {
  std::lock_guard lk(m_);
  auto it = webviews_.find(label);
  return it == webviews_.end() ? nullptr : it->second;
}

std::shared_ptr<WebView> App::open_webview(std::string label, std::string window_label) {
  auto view = std::make_shared<WebView>(label, std::move(window_label));
  std::shared_ptr<WebView> replaced;
  {
    std::lock_guard lk(m_);
    replaced = std::exchange(webviews_[label], view);
  }
  if (replaced) replaced->resources().close_all();
  for (auto& p : plugins_)
    if (p.on_webview_ready) p.on_webview_ready(*this, *view);
  return view;
}

void App::navigate_webview(std::string_view label) {
  auto view = webview(label);
  if (!view) return;
  for (auto& p : plugins_)
    if (p.on_navigation) p.on_navigation(*this, *view);
}

std::string App::page_url() const {
  WebServer* web = this->web();
  return web ? web->page_url() : std::string();
}

void App::announce() {
  WebServer* web = this->web();
  if (!web || announced_.exchange(true)) return;
  std::string line = std::string(kUrlLinePrefix) + web->page_url() + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  open_in_browser();
}

void App::present_if_disconnected(Window& w, WindowEvent& e) {
  if (e.kind == WindowEventKind::destroyed) {
    std::vector<std::shared_ptr<WebView>> gone;
    {
      std::lock_guard lk(m_);
      std::erase_if(webviews_, [&](const auto& entry) {
        if (entry.second->window_label() != w.label()) return false;
        gone.push_back(entry.second);
        return true;
      });
    }
    for (auto& view : gone) view->resources().close_all();
    for (auto& p : plugins_)
      if (p.on_window_destroyed) p.on_window_destroyed(*this, w.label());
    return;
  }
  if (e.kind != WindowEventKind::shown || !announced_ || !web_) return;
  if (web_->stream_count(w.label()) == 0) open_in_browser();
}

Status App::emit(std::string_view event, std::string_view payload_json) {
  WebServer* web = this->web();
  if (!web) return fail(kNoWebViewText);
  web->emit({}, event, payload_json);
  return {};
}

Status App::emit_to(std::string_view window, std::string_view event, std::string_view payload_json) {
  WebServer* web = this->web();
  if (!web) return fail(kNoWebViewText);
  if (!windows_.get(window)) return fail(fmt::format("window not found: {}", window));
  web->emit(window, event, payload_json);
  return {};
}

void App::set_menu(std::vector<MenuRef> menu) {
  std::lock_guard lk(m_);
  menu_ = std::move(menu);
}

std::vector<MenuRef> App::menu() const {
  std::lock_guard lk(m_);
  return menu_;
}

void App::on_menu_event(MenuHandler h) {
  std::lock_guard lk(m_);
  menu_handler_ = std::move(h);
}

bool App::click_menu_item(std::string_view id) {
  MenuHandler handler;
  MenuRef item;
  {
    std::lock_guard lk(m_);
    item = find_item(menu_, id);
    handler = menu_handler_;
  }
  if (!item || !item->enabled()) return false;
  if (handler) handler(*this, item->id());
  return true;
}

void App::click_system_item(SystemItem which) {
  auto focused_or_main = [this]() -> std::shared_ptr<Window> {
    for (const auto& w : windows_.all())
      if (w->is_focused()) return w;
    return windows_.get(kMainWindow);
  };
  switch (which) {
    case SystemItem::quit: request_exit(); break;
    case SystemItem::close_window:
      if (auto w = focused_or_main()) w->request_close();
      break;
    case SystemItem::hide:
      for (const auto& w : windows_.all()) w->hide();
      break;
    case SystemItem::minimize:
      if (auto w = focused_or_main()) w->minimize();
      break;
    default: break;  // the rest act on the page's own content or do nothing here
  }
}

std::shared_ptr<Tray> App::add_tray(TrayConfig config, MenuHandler on_item) {
  auto tray = std::make_shared<Tray>(std::move(config));
  std::lock_guard lk(m_);
  std::erase_if(trays_, [&](const auto& t) { return t.first->id() == tray->id(); });
  trays_.emplace_back(tray, std::move(on_item));
  return tray;
}

std::shared_ptr<Tray> App::tray_by_id(std::string_view id) const {
  std::lock_guard lk(m_);
  for (const auto& t : trays_)
    if (t.first->id() == id) return t.first;
  return nullptr;
}

bool App::click_tray_item(std::string_view tray_id, std::string_view item_id) {
  MenuHandler handler;
  MenuRef item;
  {
    std::lock_guard lk(m_);
    for (const auto& t : trays_)
      if (t.first->id() == tray_id) {
        item = find_item(t.first->config().menu, item_id);
        handler = t.second ? t.second : menu_handler_;
      }
  }
  if (!item || !item->enabled()) return false;
  if (handler) handler(*this, item->id());
  return true;
}

void App::set_dock_visible(bool visible) {
  std::lock_guard lk(m_);
  dock_visible_ = visible;
}

bool App::dock_visible() const {
  std::lock_guard lk(m_);
  return dock_visible_;
}

void App::set_login_item(std::shared_ptr<LoginItem> item) {
  std::lock_guard lk(m_);
  login_item_ = std::move(item);
}

std::shared_ptr<LoginItem> App::login_item() const {
  std::lock_guard lk(m_);
  return login_item_;
}

Result<std::filesystem::path> App::log_dir() const {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return fail(kNoHomeText);
  return std::filesystem::path(home) / "Library/Logs" / context_.identifier;
}

std::filesystem::path App::resource_dir() const {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  // <bundle>/Contents/MacOS/<program> → <bundle>/Contents/Resources
  return exe.parent_path().parent_path() / "Resources";
}

}  // namespace velmora::shell
