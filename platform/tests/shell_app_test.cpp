#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/shell.hpp"
#include "platform/shell_args.hpp"
#include "platform/shell_web.hpp"
#include "velmora/testing/temp_dir.hpp"

using namespace velmora::shell;
using velmora::Status;

namespace {

ShellContext context() {
  ShellContext c;
  c.product_name = "Test";
  c.version = "0.1.0";
  c.identifier = "dev.example.test";
  WindowConfig main;
  main.label = "main";
  main.min_size = Size{640, 480};
  c.windows = {main};
  c.allowed = [](std::string_view window, std::string_view command) {
    return window == "main" && (command == "plugin:event|listen" || command == "plugin:window|set_theme");
  };
  return c;
}

Reply call(App& app, std::string command, std::string body = "{}", std::string window = "main") {
  auto [r, w] = Responder::create();
  app.deliver({std::move(command), std::move(window), std::move(body), std::move(r)});
  return w.wait();
}

TEST(ShellApp, RoutesCallsAndRefusesWhatTheAccessListDoesNotGrant) {
  Builder b;
  std::thread::id main_id = std::this_thread::get_id(), handled_on;
  b.invoke_handler([&](App&, InvokeCall& c) {
    if (c.command != "greet") return false;
    handled_on = std::this_thread::get_id();
    auto args = Args::read(c);
    auto name = args->get<std::string>("name");
    if (!name) c.responder.error(json_quote(name.error()));
    else c.responder.ok(json_quote("안녕 " + *name));
    return true;
  });
  auto app = *b.build(context());
  std::vector<Reply> got;
  std::thread client([&] {
    while (app->page_url().empty()) std::this_thread::yield();
    got.push_back(call(*app, "greet", R"({"name":"민지"})"));
    got.push_back(call(*app, "greet", R"({"name":5})"));
    got.push_back(call(*app, "Greet"));
    got.push_back(call(*app, "plugin:event|listen"));
    got.push_back(call(*app, "plugin:event|listen", "{}", "second"));
    got.push_back(call(*app, "plugin:autostart|enable"));
    got.push_back(call(*app, "plugin:window|set_theme", R"({"theme":"dark"})"));
    app->request_exit();
  });
  EXPECT_EQ(app->run(), 0);
  client.join();
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(handled_on, main_id);
  EXPECT_EQ(got[0].kind, ReplyKind::ok);
  EXPECT_EQ(got[0].json, "\"안녕 민지\"");
  EXPECT_EQ(got[1].kind, ReplyKind::error);
  EXPECT_EQ(got[1].json,
            "\"invalid args `name` for command `greet`: invalid type: integer `5`, expected a string\"");
  EXPECT_EQ(got[2].json, "\"Command Greet not found\"");
  EXPECT_EQ(got[3].kind, ReplyKind::ok);
  EXPECT_EQ(got[4].kind, ReplyKind::forbidden);
  EXPECT_EQ(got[4].json, "\"Command plugin:event|listen not allowed by ACL\"");
  EXPECT_EQ(got[5].json, "\"Command plugin:autostart|enable not allowed by ACL\"");
  EXPECT_EQ(got[6].kind, ReplyKind::ok);
  EXPECT_EQ(app->window("main")->theme(), Theme::dark);
}

TEST(ShellApp, ExitRunsItsEventsInOrderAndEndsTheLoop) {
  for (bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "SIGTERM" : "exit(3)");
    Builder b;
    std::vector<std::string> events;
    b.setup([&](App& app) -> Status {
      events.push_back("setup");
      if (by_signal)
        pthread_kill(pthread_self(), SIGTERM);
      else
        app.exit(3);
      return {};
    });
    auto app = *b.build(context());
    int code = app->run([&](App&, RunEvent& e) {
      events.push_back(e.kind == RunEventKind::exit_requested ? "exit_requested"
                       : e.kind == RunEventKind::exit        ? "exit"
                                                             : "reopen");
    });
    EXPECT_EQ(code, by_signal ? 0 : 3);
    EXPECT_EQ(events, (std::vector<std::string>{"setup", "exit_requested", "exit"}));
    // Calls after the end are refused, never left waiting.
    EXPECT_EQ(call(*app, "anything").json, json_quote(kShuttingDownText));
    std::thread([&] { EXPECT_FALSE(app->run_on_main([] { return 1; }).has_value()); }).join();
  }
}

struct Lease : Resource {
  explicit Lease(bool& closed) : closed(closed) {}
  ~Lease() override { closed = true; }
  std::string_view resource_name() const override { return "Lease"; }
  bool& closed;
};

TEST(ShellApp, PluginsHearWebViewsTheLoopAndTheExit) {
  Builder b;
  std::vector<std::string> heard;
  int turns = 0;
  bool closed = false;
  Plugin p;
  p.name = "watch";
  p.on_webview_ready = [&](App&, WebView& v) { heard.push_back("ready " + v.label() + " in " + v.window_label()); };
  p.on_navigation = [&](App&, WebView& v) { heard.push_back("navigate " + v.label()); };
  p.on_window_destroyed = [&](App& app, const std::string& w) {
    heard.push_back("destroyed " + w + (app.webview(w) ? " with its web view" : ""));
  };
  p.on_events_cleared = [&](App&) { ++turns; };
  p.on_exit = [&](App&) { heard.push_back("exit"); };
  b.plugin(p);
  b.setup([&](App& app) -> Status {
    app.webview("main")->resources().lock().add(std::make_shared<Lease>(closed));
    app.post_main([&app] {
      app.navigate_webview("main");
      app.window("main")->request_close();  // nothing prevents it: the window goes
      app.exit(0);
    });
    return {};
  });
  auto app = *b.build(context());
  EXPECT_EQ(app->run(), 0);
  EXPECT_EQ(heard, (std::vector<std::string>{"ready main in main", "navigate main", "destroyed main", "exit"}));
  EXPECT_TRUE(closed);  // the web view's resources went with its window
  EXPECT_GE(turns, 1);
}

TEST(ShellApp, FailedSetupEndsTheRun) {
  Builder b;
  bool ran_events = false;
  b.setup([](App&) -> Status { return velmora::fail("no support folder"); });
  auto app = *b.build(context());
  testing::internal::CaptureStderr();
  EXPECT_EQ(app->run([&](App&, RunEvent&) { ran_events = true; }), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to setup app: no support folder\n");
  EXPECT_FALSE(ran_events);
}

TEST(ShellApp, WorkFromOtherThreadsRunsOnTheMainThread) {
  Builder b;
  b.setup([](App& app) -> Status {
    // A task on the pool hands a step to the main thread and waits for it.
    app.pool().submit([&app] {
      auto on_main = app.run_on_main([&app] { return app.on_main_thread(); });
      auto inline_ok = app.run_on_main([&app] { return app.run_on_main([] { return 7; }); });
      app.exit(on_main.value_or(false) && inline_ok && inline_ok->value_or(0) == 7 ? 0 : 9);
    });
    return {};
  });
  auto app = *b.build(context());
  EXPECT_EQ(app->run(), 0);
}

TEST(ShellApp, WorkPostedAsTheRunEndsIsRunOrRefused) {
  // Posters race the exit: each job the application took runs, each it
  // refused says so at once, and a waiting run_on_main is answered.
  std::atomic<int> taken{0}, ran{0};
  std::atomic<int> waits_answered{0};
  std::vector<std::thread> posters;
  Builder b;
  b.setup([&](App& app) -> Status {
    for (int t = 0; t < 4; ++t)
      posters.emplace_back([&app, &taken, &ran, &waits_answered] {
        for (;;) {
          if (!app.post_main([&ran] { ++ran; })) break;
          ++taken;
          auto r = app.run_on_main([] { return 1; });
          ++waits_answered;
          if (!r) {
            EXPECT_EQ(r.error(), App::kEndedText);
            break;
          }
        }
      });
    app.pool().submit([&app, &taken] {
      while (taken < 200) std::this_thread::yield();
      app.exit(0);
    });
    return {};
  });
  auto app = *b.build(context());
  EXPECT_EQ(app->run(), 0);
  for (auto& t : posters) t.join();
  EXPECT_EQ(ran.load(), taken.load());
  EXPECT_GT(waits_answered.load(), 0);
  EXPECT_FALSE(app->post_main([] {}));
}

TEST(ShellApp, MenusTrayAndWindowsAsTheUserUsesThem) {
  Builder b;
  std::vector<std::string> chosen;
  b.on_window_event([](Window& w, WindowEvent& e) {
    if (e.kind == WindowEventKind::close_requested && w.label() == "main") {
      e.prevent_close();
      w.hide();
    }
  });
  b.setup([&](App& app) -> Status {
    app.set_menu({submenu("Velmora", {menu_item("app::settings", "설정…"), menu_item("app::off", "끔", false),
                                      system_item(SystemItem::quit, "종료")})});
    app.on_menu_event([&](App&, const std::string& id) { chosen.push_back(id); });
    app.add_tray({"velmora", "Velmora", {menu_item("open", "열기"), menu_item("quit", "종료")}, {}, false, true},
                 [&](App& a, const std::string& id) {
                   chosen.push_back("tray:" + id);
                   if (id == "quit") a.request_exit();
                 });
    EXPECT_TRUE(app.click_menu_item("app::settings"));
    EXPECT_FALSE(app.click_menu_item("app::off"));
    EXPECT_FALSE(app.click_menu_item("missing"));
    auto main = app.window("main");
    main->request_close();
    EXPECT_FALSE(main->is_visible());
    EXPECT_EQ(app.window("main"), main);
    main->set_size({100, 100});
    EXPECT_EQ(main->size(), (Size{640, 480}));
    app.tray_by_id("velmora")->set_visible(false);
    EXPECT_FALSE(app.tray_by_id("velmora")->visible());
    EXPECT_TRUE(app.click_tray_item("velmora", "quit"));
    return {};
  });
  auto app = *b.build(context());
  EXPECT_EQ(app->run(), 0);
  EXPECT_EQ(chosen, (std::vector<std::string>{"app::settings", "tray:quit"}));
}

TEST(ShellApp, PageCallsArriveOverHttp) {
  Builder b;
  b.invoke_handler([](App& app, InvokeCall& c) {
    if (c.command != "slow_echo") return false;
    // A task: answered later from the pool.
    app.pool().submit([body = c.body, r = c.responder] { r.ok(body); });
    return true;
  });
  auto app = *b.build(context());
  std::string body;
  int status = 0, missing_status = 0;
  std::string missing;
  std::thread client([&] {
    while (app->page_url().empty()) std::this_thread::yield();
    httplib::Client c("127.0.0.1", app->web()->port());
    httplib::Headers h{{kTokenHeader, app->web()->token()}};
    auto r = c.Post("/ipc/slow_echo", h, R"({"x":[1,2]})", "application/json");
    status = r->status;
    body = r->body;
    auto m = c.Post("/ipc/nothing_here", h, "{}", "application/json");
    missing_status = m->status;
    missing = m->body;
    app->request_exit();
  });
  EXPECT_EQ(app->run(), 0);
  client.join();
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, R"({"x":[1,2]})");
  EXPECT_EQ(missing_status, 400);
  EXPECT_EQ(missing, "\"Command nothing_here not found\"");
}

TEST(ShellArgs, ReadsKeysByTypeWithTheChannelsTexts) {
  auto a = *Args::read("cmd", R"({"s":"x","b":true,"n":1.5,"u":7,"neg":-1,"big":4294967296,"nul":null,"o":{"k":1},"list":["a"]})");
  EXPECT_EQ(a.get<std::string>("s").value(), "x");
  EXPECT_EQ(a.get<bool>("b").value(), true);
  EXPECT_EQ(a.get<double>("n").value(), 1.5);
  EXPECT_EQ(a.get<double>("u").value(), 7.0);
  EXPECT_EQ(a.get<uint32_t>("u").value(), 7u);
  EXPECT_EQ(a.get<std::optional<std::string>>("missing").value(), std::nullopt);
  EXPECT_EQ(a.get<std::optional<std::string>>("nul").value(), std::nullopt);
  EXPECT_EQ(a.get<std::optional<std::vector<std::string>>>("list").value(), std::vector<std::string>{"a"});
  auto err = [](auto r) { return r ? std::string("ok") : r.error(); };
  EXPECT_EQ(err(a.get<bool>("missing")),
            "invalid args `missing` for command `cmd`: command cmd missing required key missing");
  EXPECT_EQ(err(a.get<bool>("s")), "invalid args `s` for command `cmd`: invalid type: string \"x\", expected a boolean");
  EXPECT_EQ(err(a.get<std::string>("nul")), "invalid args `nul` for command `cmd`: invalid type: null, expected a string");
  EXPECT_NE(err(a.get<uint32_t>("neg")), "ok");
  EXPECT_NE(err(a.get<uint32_t>("big")), "ok");
  EXPECT_NE(err(a.get<uint32_t>("n")), "ok");
  EXPECT_EQ(err(a.get_object("o", "struct BarSettings")), "ok");
  EXPECT_EQ(err(a.get_object("s", "struct BarSettings")),
            "invalid args `s` for command `cmd`: invalid type: string \"x\", expected struct BarSettings");
  EXPECT_EQ(err(a.get_enum("s", {"system", "light", "dark"})),
            "invalid args `s` for command `cmd`: unknown variant `x`, expected one of `system`, `light`, `dark`");
  EXPECT_FALSE(Args::read("cmd", "{oops"));
  // A body that is no object has no keys.
  EXPECT_EQ(err(Args::read("cmd", "[1]")->get<bool>("b")),
            "invalid args `b` for command `cmd`: command cmd missing required key b");
}

}  // namespace

#include "platform/shell_channel.hpp"

namespace {

TEST(ShellApp, ChannelsReachTheirWindowAndPluginsHearOfClosedWindows) {
  Builder b;
  std::vector<std::string> gone;
  Plugin watch;
  watch.name = "test-plugin";
  watch.on_window_destroyed = [&](App&, const std::string& w) { gone.push_back(w); };
  b.plugin(watch);
  auto ctx = context();
  WindowConfig second;
  second.label = "second";
  ctx.windows.push_back(second);
  b.setup([&](App& app) -> Status {
    using velmora::json::Value;
    EXPECT_FALSE(Channel::from_arg(app, "main", Value("not a channel")));
    EXPECT_FALSE(Channel::from_arg(app, "main", Value("__CHANNEL__:x1")));
    EXPECT_FALSE(Channel::from_arg(app, "main", Value(5)));
    auto ch = Channel::from_arg(app, "main", Value("__CHANNEL__:12"));
    EXPECT_TRUE(ch);
    if (ch) {
      EXPECT_EQ(ch->id(), 12u);
      EXPECT_TRUE(ch->send("{\"n\":1}"));
    }
    app.window("second")->request_close();
    auto lost = Channel::from_arg(app, "second", Value("__CHANNEL__:3"));
    EXPECT_TRUE(lost && !lost->send("1"));
    app.request_exit();
    return {};
  });
  auto app = *b.build(ctx);
  EXPECT_EQ(app->run(), 0);
  EXPECT_EQ(gone, std::vector<std::string>{"second"});
}

}  // namespace
