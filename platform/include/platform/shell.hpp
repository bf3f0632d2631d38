#pragma once
// The desktop shell that hosts the web page: an application built once from
// its context, with the main thread's run loop, windows by label, the one
// command handler, per-type state, plugins, menus and tray, events to the
// page, dialogs, the login item and the blocking pool.
//
//   Builder b;
//   b.on_window_event(...).setup([](App& app) -> Status {...}).invoke_handler(...);
//   auto app = b.build(context);        // windows are created when it runs
//   int code = (*app)->run([](App&, RunEvent& e) {...});
//
// Calls of the page arrive on server threads and are handed to the main
// thread; the handler answers through the call's responder, at once or later
// from a task. SIGINT, SIGTERM and SIGHUP ask the application to exit, as the tray's
// quit does.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/shell_assets.hpp"
#include "platform/shell_dialog.hpp"
#include "platform/shell_login_item.hpp"
#include "platform/shell_menu.hpp"
#include "platform/shell_pool.hpp"
#include "platform/shell_reply.hpp"
#include "platform/shell_state.hpp"
#include "platform/shell_webview.hpp"
#include "platform/shell_window.hpp"
#include "velmora/end_signals.hpp"
#include "velmora/result.hpp"

namespace velmora {
class RunLoop;
}

namespace velmora::shell {

class App;
class WebServer;

inline constexpr const char* kNotFoundFormat = "Command {} not found";
inline constexpr const char* kNotAllowedFormat = "Command {} not allowed by ACL";
inline constexpr const char* kUrlLinePrefix = "VELMORA_UI_URL ";

// What the shell needs of the application context.
struct ShellContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  AssetTable assets;
  std::vector<std::filesystem::path> file_roots;
  // The resolved access list: whether a window may run a shell command
  // ("plugin:<module>|<command>"). The application's own commands are not on it.
  std::function<bool(std::string_view window, std::string_view command)> allowed;
  std::vector<unsigned char> default_window_icon;  // RGBA
  uint16_t preferred_port = 0;
  // The page's Content-Security-Policy; empty sends none.
  std::string content_security_policy;
};

// One call of the page.
struct InvokeCall {
  std::string command;
  std::string window;
  std::string body;  // JSON text of the arguments object
  Responder responder;
};

// Returns true when it takes the call (and answers it, now or later); false
// makes the shell answer "Command {name} not found".
using InvokeHandler = std::function<bool(App&, InvokeCall&)>;
using SetupStep = std::function<Status(App&)>;

enum class RunEventKind { exit_requested, exit, reopen };
struct RunEvent {
  RunEventKind kind;
  int exit_code = 0;
};
using RunEventHandler = std::function<void(App&, RunEvent&)>;

struct Plugin {
  std::string name;
  std::function<void(App&)> on_setup;                         // before the setup step
  std::function<void(App&, const std::string& window)> on_window_destroyed;
  std::function<void(App&, WebView&)> on_webview_ready;       // opened, or replaced under its label
  std::function<void(App&, WebView&)> on_navigation;          // its page loads anew
  std::function<void(App&)> on_events_cleared;                // after each turn of the main loop
  std::function<void(App&)> on_exit;                          // after the exit run event
};

using MenuHandler = std::function<void(App&, const std::string& id)>;

class Builder {
 public:
  Builder();
  // False when a value of that type is held already.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return state_->manage(std::move(value));
  }
  StateRegistry& state() { return *state_; }
  Builder& plugin(Plugin p);
  Builder& on_window_event(WindowEventHandler h);
  Builder& setup(SetupStep s);
  // One handler per application: setting another replaces it.
  Builder& invoke_handler(InvokeHandler h);
  Result<std::unique_ptr<App>> build(ShellContext context);

 private:
  friend class App;
  std::shared_ptr<StateRegistry> state_;
  std::vector<Plugin> plugins_;
  WindowEventHandler window_handler_;
  SetupStep setup_;
  InvokeHandler invoke_;
};

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Creates the context's windows and the web view, runs the plugins and the
  // setup step, then the main loop until the exit. Returns the exit code; a
  // failed setup step prints "Failed to setup app: {error}" and returns 1.
  int run(RunEventHandler on_run_event = nullptr);

  const ShellContext& context() const { return context_; }
  StateRegistry& state() { return *state_; }
  template <class T>
  std::shared_ptr<T> try_state() const {
    return state_->try_get<T>();
  }
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return state_->manage(std::move(value));
  }

  // ---- the main thread ----
  bool on_main_thread() const;
  // Queues work for the main thread; false once the exit has begun. Work that
  // was taken always runs: it is queued ahead of the exit.
  bool post_main(std::function<void()> job);
  // Runs f on the main thread and waits for its result (at once when called
  // on the main thread). Fails when the application ends first.
  template <class F>
  auto run_on_main(F f) -> Result<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    if (on_main_thread()) {
      if constexpr (std::is_void_v<R>) {
        f();
        return {};
      } else {
        return f();
      }
    }
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    bool queued = post_main([promise, f = std::move(f)]() mutable {
      if constexpr (std::is_void_v<R>) {
        f();
        promise->set_value();
      } else {
        promise->set_value(f());
      }
    });
    if (!queued) return fail(kEndedText);
    try {
      if constexpr (std::is_void_v<R>) {
        future.get();
        return {};
      } else {
        return future.get();
      }
    } catch (const std::future_error&) {
      return fail(kEndedText);
    }
  }
  static constexpr const char* kEndedText = "앱이 종료되었습니다";

  // ---- exit ----
  // Asks the application to exit with this code: the exit-requested and exit
  // run events, then the loop ends. Any thread; later requests are ignored.
  void exit(int code);
  void request_exit() { exit(0); }
  // Sends the reopen run event (what a click on the Dock icon does).
  void reopen();
  bool exiting() const { return exiting_; }

  // ---- windows ----
  std::shared_ptr<Window> window(std::string_view label) const { return windows_.get(label); }
  WindowSet& windows() { return windows_; }

  // ---- web views ----
  // One per window here, labelled like it, opened when the application runs.
  std::shared_ptr<WebView> webview(std::string_view label) const;
  // Opens the web view of a label in a window; one that had the label before
  // is replaced and its resources closed. Plugins see it become ready.
  std::shared_ptr<WebView> open_webview(std::string label, std::string window_label);
  // The web view's page loads anew (a reload or a navigation); plugins hear of it.
  void navigate_webview(std::string_view label);

  // ---- the web view ----
  // The page's address with its token; empty before the web view started.
  // Any thread, like emit, emit_to and web().
  std::string page_url() const;
  // Prints "VELMORA_UI_URL <address>" on standard output, flushed, and opens
  // the address in the desktop's browser unless VELMORA_NO_BROWSER=1 or no
  // display is present. Later shows of a hidden main window open it again
  // when the page is not connected.
  void announce();
  WebServer* web() const { return web_live_.load(std::memory_order_acquire); }

  // ---- events ----
  Status emit(std::string_view event, std::string_view payload_json);
  Status emit_to(std::string_view window, std::string_view event, std::string_view payload_json);

  // ---- menus, tray, Dock ----
  void set_menu(std::vector<MenuRef> menu);
  std::vector<MenuRef> menu() const;
  void on_menu_event(MenuHandler h);
  // Chooses a menu item as the user would: items of the program go to the
  // menu handler, system items are carried out (Quit asks to exit).
  bool click_menu_item(std::string_view id);
  void click_system_item(SystemItem which);
  std::shared_ptr<Tray> add_tray(TrayConfig config, MenuHandler on_item = nullptr);
  std::shared_ptr<Tray> tray_by_id(std::string_view id) const;
  bool click_tray_item(std::string_view tray_id, std::string_view item_id);
  void set_dock_visible(bool visible);
  bool dock_visible() const;

  // ---- services ----
  WorkerPool& pool() { return *pool_; }
  Dialogs& dialogs() { return dialogs_; }
  // The login-item facility, once registered.
  void set_login_item(std::shared_ptr<LoginItem> item);
  std::shared_ptr<LoginItem> login_item() const;
  // The per-application log folder: ~/Library/Logs/<identifier>.
  Result<std::filesystem::path> log_dir() const;
  // The folder of the program's bundle resources (Contents/Resources).
  std::filesystem::path resource_dir() const;

  // Hands one call to the command channel, as the web view does. Tests call
  // it directly.
  void deliver(InvokeCall call);

 private:
  friend class Builder;
  App(Builder& b, ShellContext context);
  void dispatch_on_main(InvokeCall& call);
  bool run_shell_command(InvokeCall& call);
  void do_exit(int code);
  void open_in_browser() const;
  void present_if_disconnected(Window& w, WindowEvent& e);

  ShellContext context_;
  std::shared_ptr<StateRegistry> state_;
  std::vector<Plugin> plugins_;
  SetupStep setup_;
  InvokeHandler invoke_;
  RunEventHandler run_handler_;
  WindowEventHandler window_handler_;
  WindowSet windows_;
  std::unique_ptr<RunLoop> loop_;
  std::unique_ptr<WebServer> web_;
  // web_ once it is whole: what other threads read. Set once, before the
  // setup step; the server lives as long as the application.
  std::atomic<WebServer*> web_live_{nullptr};
  std::unique_ptr<WorkerPool> pool_;
  Dialogs dialogs_;
  std::thread::id main_id_;
  std::atomic<bool> exiting_{false}, ended_{false}, announced_{false};
  std::atomic<int> exit_code_{0};
  end_signals::Watch end_signals_;  // SIGINT, SIGTERM and SIGHUP: exit requests
  // Orders post_main against exit: every job taken is queued before the exit.
  std::mutex post_m_;
  mutable std::mutex m_;
  std::vector<MenuRef> menu_;
  MenuHandler menu_handler_;
  std::vector<std::pair<std::shared_ptr<Tray>, MenuHandler>> trays_;
  bool dock_visible_ = true;
  std::shared_ptr<LoginItem> login_item_;
  std::atomic<uint64_t> next_listener_{1};
  std::map<std::string, std::shared_ptr<WebView>, std::less<>> webviews_;
  bool loop_stopped_ = false;  // main thread only
};

}  // namespace velmora::shell
