#include "shell/run.hpp"

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <fmt/format.h>

#include "shell/command_table.hpp"
#include "library_package.hpp"
#include "library/library_scan.hpp"
#include "platform/desktop_control.hpp"
#include "plexa_bridge/shell_support.hpp"
#include "shell/single_instance.hpp"
#include "velmora/end_signals.hpp"

namespace velmora_ui {

app_context::Context produce_context(shell::AssetTable assets) {
  struct Job {
    shell::AssetTable assets;
    app_context::Context context;
    bool failed = false;
  } job{assets, {}, false};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        try {
          j->context = app_context::inner(j->assets, embedded_page_policy());
        } catch (...) {
          j->failed = true;
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::abort();
  }
  pthread_join(thread, nullptr);
  if (job.failed) {
    std::fprintf(stderr, "the generated application context failed during creation\n");
    std::fflush(stderr);
    std::exit(101);
  }
  return std::move(job.context);
}

std::unique_ptr<Configured> configure(Modules modules) {
  auto out = std::make_unique<Configured>();
  auto m = std::make_shared<Modules>(std::move(modules));
  shell::Builder& b = out->builder;
  // The bridge first (its state and channel plugin); the command table set
  // below then takes the shell's one handler slot from the bridge's.
  plexa_bridge::shell_support::register_bridge(bridge::package(&scan_library_blocking), b);

  // Closing the main window hides it; the application keeps running.
  b.on_window_event([](shell::Window& w, shell::WindowEvent& e) {
    if (w.label() == app_context::kMainWindow && e.kind == shell::WindowEventKind::close_requested) {
      e.prevent_close();
      w.hide();
    }
  });

  b.setup([m](shell::App& app) -> velmora::Status {
    auto instance = m->single_instance_setup(app);
    if (!instance) return velmora::fail(instance.error());
    if (*instance == single_instance::Outcome::other_instance_running) return {};
    // Before the address is out: nothing of this run's is there yet.
    m->remove_leftovers();
    app.announce();

    if (auto log_dir = app.log_dir()) {
      m->logging_initialize(*log_dir);
      m->keyboard_lifecycle_initialize(*log_dir);
    }

    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return velmora::fail("로그인 항목을 등록할 수 없습니다: " + ec.message());
    app.set_login_item(std::make_shared<shell::LoginItem>(app.context().identifier, app.context().product_name, exe));

    if (auto st = m->desktop_setup(app); !st) return st;
    if (auto st = m->keyboard_setup(app); !st) m->keyboard_record_setup_failure(app, st.error());
    if (auto st = m->input_sharing_setup(app); !st)
      m->log_warn("velmora_ui", fmt::format(kInputSharingFailedFormat, st.error()));
    if (auto st = m->window_manager_setup(app); !st)
      m->log_error("velmora_ui", fmt::format(kWindowManagerFailedFormat, st.error()));
    return {};
  });

  b.invoke_handler([](shell::App& app, shell::InvokeCall& call) { return commands::handle(app, call); });

  out->on_run_event = [m](shell::App& app, shell::RunEvent& e) {
    switch (e.kind) {
      case shell::RunEventKind::exit_requested:
        m->keyboard_lifecycle_record("exit_requested");
        break;
      case shell::RunEventKind::exit:
        m->keyboard_lifecycle_record("app_exit");
        if (auto kb = app.try_state<keyboard::KeyboardModule>())
          kb->exiting.store(true, std::memory_order_release);
        m->input_sharing_stop(app);
        m->keyboard_stop(app);
        m->window_manager_stop(app);
        m->desktop_stop_helpers(app);
        break;
      case shell::RunEventKind::reopen:
        m->desktop_reopen(app);
        break;
    }
  };
  return out;
}

int run() {
  // A write to a child that has gone (the keyboard backend, say) fails with
  // its error instead of ending velmora_ui.
  std::signal(SIGPIPE, SIG_IGN);
  // SIGINT, SIGTERM and SIGHUP, blocked before any thread starts, come to
  // the shell's loop as exit requests.
  velmora::end_signals::block();
  // Tests and users drive and observe this process's desktop through it.
  auto control = velmora::platform::DesktopControl::startFromEnvironment("velmora_ui");
  if (!control) std::fprintf(stderr, "Velmora: %s\n", control.error().c_str());
  auto configured = configure(default_modules());
  auto context = produce_context(embedded_page());
  auto app = configured->builder.build(context.shell_context());
  if (!app) {
    std::fprintf(stderr, "error while building Velmora: %s\n", app.error().c_str());
    std::abort();
  }
  // Tests choose menu and tray items through the control socket, as a user would.
  bool controlled = control && *control;
  if (controlled) (*control)->add_command("click_menu_item", velmora::platform::DesktopControl::menu_click(**app));
  int code = (*app)->run(configured->on_run_event);
  if (controlled) (*control)->remove_command("click_menu_item");
  // The guard's listener posts to the application: it stops before the application goes.
  single_instance::release(**app);
  return code;
}

}  // namespace velmora_ui
