// The launchd agent: its property list and the service actions, run against
// a fake launchctl that logs its arguments and exits as each test scripts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "sys/service.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace service_test {
namespace {

namespace svc = quarn_wm::sys::service;
namespace fs = std::filesystem;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, const std::string& text, fs::perms mode = fs::perms::owner_all) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  fs::permissions(p, mode);
}

// Each call appends "<args>" to log; <dir>/<first arg>.codes holds the exit
// codes of that command's calls, one per line (0 once they run out).
constexpr const char* kFakeLaunchctl = R"sh(#!/bin/sh
PATH=/usr/bin:/bin  # the tests point PATH at their own folders
d="$(dirname "$0")"
echo "$*" >> "$d/log"
f="$d/$1.codes"
code=0
if [ -s "$f" ]; then
  code=$(head -n 1 "$f")
  tail -n +2 "$f" > "$f.next"; mv "$f.next" "$f"
fi
if [ "$code" = "signal" ]; then kill -9 $$; fi
exit $code
)sh";

class Service : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(tmp / "fake" / "launchctl", kFakeLaunchctl);
    write_file(tmp / "bin" / "quarn", "#!/bin/sh\n");
    write_file(tmp / "exe" / "VelmoraWM", "");
    auto& h = svc::service_hooks();
    h.launchctl = (tmp / "fake" / "launchctl").string();
    // The detached bootstrap is not waited for; the pause waits until it has
    // logged, so the order in the log is the order of the calls.
    h.sleep = [this](std::chrono::milliseconds d) {
      slept.push_back(d);
      for (int i = 0; i < 500 && log().find("bootstrap") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    h.current_exe = [this] { return std::optional<fs::path>(tmp / "exe" / "VelmoraWM"); };
  }
  void TearDown() override { svc::service_hooks() = svc::ServiceHooks(); }

  void codes(const std::string& command, const std::string& lines) {
    write_file(tmp / "fake" / (command + ".codes"), lines);
  }
  std::string log() { return read_file(tmp / "fake" / "log"); }
  fs::path plist() { return tmp / "home" / "Library" / "LaunchAgents" / "git.wrenfold.quarn.plist"; }
  std::string svc_target() { return "gui/" + std::to_string(getuid()) + "/git.wrenfold.quarn"; }
  std::string dom_target() { return "gui/" + std::to_string(getuid()); }

  TempDir tmp;
  ScopedEnv home{"HOME", (tmp / "home").c_str()};
  ScopedEnv user{"USER", "tester"};
  ScopedEnv path{"PATH", (tmp / "bin").string().c_str()};
  std::vector<std::chrono::milliseconds> slept;
};

TEST(ServicePlist, TextIsExact) {
  ScopedEnv user("USER", "tester");
  ScopedEnv path("PATH", "/usr/bin:/opt/a&b/bin");
  auto text = svc::plist_text("/Users/tester/bin/<quarn>");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>Label</key>
    <string>git.wrenfold.quarn</string>
    <key>ProgramArguments</key>
    <array>
        <string>/Users/tester/bin/&lt;quarn&gt;</string>
    </array>
    <key>EnvironmentVariables</key>
    <dict>
        <key>PATH</key>
        <string>/usr/bin:/opt/a&amp;b/bin</string>
        <key>QUARN_LOG</key>
        <string>error,warn,info</string>
    </dict>
    <key>RunAtLoad</key>
    <true/>
    <key>KeepAlive</key>
    <dict>
        <key>SuccessfulExit</key>
        <false/>
        <key>Crashed</key>
        <true/>
    </dict>
    <key>StandardOutPath</key>
    <string>/tmp/quarn_tester.out.log</string>
    <key>StandardErrorPath</key>
    <string>/tmp/quarn_tester.err.log</string>
    <key>ProcessType</key>
    <string>Interactive</string>
    <key>LimitLoadToSessionType</key>
    <string>Aqua</string>
    <key>Nice</key>
    <integer>-20</integer>
</dict>
</plist>
)");
}

TEST(ServicePlist, MissingEnvironmentIsNamed) {
  {
    ScopedEnv user("USER", nullptr);
    EXPECT_EQ(svc::plist_text("/q").error(), "env USER not set");
  }
  {
    ScopedEnv user("USER", "x");
    ScopedEnv path("PATH", "\xff");
    EXPECT_EQ(svc::plist_text("/q").error(), "env PATH not set");
  }
  ScopedEnv home("HOME", nullptr);
  EXPECT_EQ(svc::plist_path().error(), "HOME not set");
  EXPECT_EQ(svc::handle_service_command(svc::ServiceCommand::Install).error(),
            "Failed to install service: HOME not set");
}

TEST_F(Service, AgentProgramIsFoundOnPathThenBesideTheExecutable) {
  write_file(tmp / "rel" / "quarn", "#!/bin/sh\n");
  write_file(tmp / "other" / "quarn", "#!/bin/sh\n");
  std::error_code ec;
  auto old = fs::current_path();
  fs::current_path(tmp.path());
  {
    // The first entry that has it wins; a relative one is made absolute.
    ScopedEnv p("PATH", ("/nonexistent:rel:" + (tmp / "other").string()).c_str());
    EXPECT_EQ(svc::agent_program().value(), (tmp / "rel" / "quarn").string());
  }
  {
    ScopedEnv p("PATH", "/nonexistent:");  // an empty entry is the current folder
    write_file(tmp / "quarn", "#!/bin/sh\n");
    EXPECT_EQ(svc::agent_program().value(), (tmp / "quarn").string());
    fs::remove(tmp / "quarn");
  }
  {
    ScopedEnv p("PATH", "/nonexistent");
    EXPECT_EQ(svc::agent_program().error(),
              "quarn agent executable not found: not present in $PATH and no sibling 'quarn' next to current "
              "executable ('" + (tmp / "exe" / "VelmoraWM").string() + "')");
    write_file(tmp / "exe" / "quarn", "");
    EXPECT_EQ(svc::agent_program().value(), (tmp / "exe" / "quarn").string());
  }
  fs::current_path(old);
}

TEST_F(Service, InstallWritesTheListOnceAndUninstallOnlyWhenUnloaded) {
  EXPECT_EQ(svc::handle_service_command(svc::ServiceCommand::Install).value(), "Service installed.");
  EXPECT_EQ(read_file(plist()), svc::plist_text((tmp / "bin" / "quarn").string()).value());
  EXPECT_EQ(svc::handle_service_command(svc::ServiceCommand::Install).error(),
            "Failed to install service: service file '" + plist().string() + "' is already installed");

  codes("print", "0\n");
  EXPECT_EQ(svc::handle_service_command(svc::ServiceCommand::Uninstall).error(),
            "Failed to uninstall service: service is still running; stop it first with `quarn service stop` "
            "before uninstalling");
  EXPECT_TRUE(fs::exists(plist()));
  codes("print", "113\n");
  EXPECT_EQ(svc::handle_service_command(svc::ServiceCommand::Uninstall).value(), "Service uninstalled.");
  EXPECT_FALSE(fs::exists(plist()));
  EXPECT_EQ(svc::handle_service_command(svc::ServiceCommand::Uninstall).error(),
            "Failed to uninstall service: service file '" + plist().string() + "' is not installed");
  EXPECT_EQ(log(), "print " + svc_target() + "\nprint " + svc_target() + "\n");
}

TEST_F(Service, StopBootsOutALoadedServiceAndKillsOtherwise) {
  EXPECT_EQ(svc::handle_service_command(svc::ServiceCommand::Stop).error(),
            "Failed to stop service: service file '" + plist().string() + "' is not installed");
  ASSERT_TRUE(svc::service_install());
  codes("print", "0\n113\n");
  codes("kill", "3\n");
  codes("disable", "5\n");
  EXPECT_EQ(svc::handle_service_command(svc::ServiceCommand::Stop).error(),
            "Failed to stop service: bootout exit 0, disable exit 5");
  EXPECT_EQ(svc::handle_service_command(svc::ServiceCommand::Stop).error(),
            "Failed to stop service: kill SIGTERM failed (exit 3)");
  EXPECT_EQ(svc::handle_service_command(svc::ServiceCommand::Stop).value(), "Service stopped.");
  std::string p = plist().string();
  EXPECT_EQ(log(), "print " + svc_target() + "\nbootout " + dom_target() + " " + p + "\ndisable " + svc_target() +
                       "\nprint " + svc_target() + "\nkill SIGTERM " + svc_target() + "\nprint " + svc_target() +
                       "\nbootout " + dom_target() + " " + p + "\ndisable " + svc_target() + "\n");
}

TEST_F(Service, StartBootstrapsWhenNotLoaded) {
  codes("print", "113\n");
  EXPECT_EQ(svc::handle_service_command(svc::ServiceCommand::Start).value(), "Service started.");
  EXPECT_TRUE(fs::exists(plist())) << "start installs a missing list";
  EXPECT_EQ(log(), "print " + svc_target() + "\nenable " + svc_target() + "\nbootstrap " + dom_target() + " " +
                       plist().string() + "\nkickstart " + svc_target() + "\n");
  EXPECT_EQ(slept, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(150)});
  codes("print", "113\n");
  codes("kickstart", "7\n");
  EXPECT_EQ(svc::handle_service_command(svc::ServiceCommand::Start).error(),
            "Failed to start service: kickstart after bootstrap failed (exit 7)");
}

// The program moved: the list is rewritten and, as the loaded service's
// kickstart fails, reloaded.
TEST_F(Service, StartAfterTheProgramMovedRewritesAndReloads) {
  ASSERT_TRUE(svc::service_install());
  write_file(tmp / "moved" / "quarn", "#!/bin/sh\n");
  ScopedEnv moved("PATH", (tmp / "moved").c_str());
  codes("kickstart", "1\n0\n");
  EXPECT_EQ(svc::handle_service_command(svc::ServiceCommand::Start).value(), "Service started.");
  EXPECT_NE(read_file(plist()).find("<string>" + (tmp / "moved" / "quarn").string() + "</string>"),
            std::string::npos);
  std::string p = plist().string();
  EXPECT_EQ(log(), "print " + svc_target() + "\nkickstart " + svc_target() + "\nbootout " + dom_target() + " " + p +
                       "\nbootstrap " + dom_target() + " " + p + "\nkickstart " + svc_target() + "\n");

  // Unchanged list: a failing kickstart is the failure.
  codes("kickstart", "4\n");
  EXPECT_EQ(svc::handle_service_command(svc::ServiceCommand::Start).error(),
            "Failed to start service: kickstart failed (exit 4)");
  // Changed again, and the reload fails too.
  write_file(plist(), "old");
  codes("kickstart", "1\n2\n");
  EXPECT_EQ(svc::handle_service_command(svc::ServiceCommand::Start).error(),
            "Failed to start service: kickstart failed (exit 1), reload+kickstart failed (exit 2)");
}

TEST_F(Service, RestartKickstartsAndLaunchctlFailuresAreReported) {
  EXPECT_EQ(svc::handle_service_command(svc::ServiceCommand::Restart).error(),
            "Failed to restart service: service file '" + plist().string() + "' is not installed");
  ASSERT_TRUE(svc::service_install());
  EXPECT_EQ(svc::handle_service_command(svc::ServiceCommand::Restart).value(), "Service restarted.");
  codes("kickstart", "9\nsignal\n");
  EXPECT_EQ(svc::handle_service_command(svc::ServiceCommand::Restart).error(),
            "Failed to restart service: kickstart -k failed (exit 9)");
  EXPECT_EQ(svc::handle_service_command(svc::ServiceCommand::Restart).error(),
            "Failed to restart service: launchctl terminated by signal 9");
  EXPECT_EQ(log(), "kickstart -k " + svc_target() + "\nkickstart -k " + svc_target() + "\nkickstart -k " +
                       svc_target() + "\n");
  svc::service_hooks().launchctl = (tmp / "missing").string();
  EXPECT_EQ(svc::handle_service_command(svc::ServiceCommand::Restart).error(),
            "Failed to restart service: No such file or directory (os error 2)");
}

TEST(ServiceCommands, SubcommandsAndHelpTexts) {
  const auto& list = svc::subcommands();
  ASSERT_EQ(list.size(), 5u);
  std::string all;
  for (const auto& s : list) all += std::string(s.name) + ": " + s.help + "\n";
  EXPECT_EQ(all,
            "install: Install the per-user launchd service\n"
            "uninstall: Uninstall the per-user launchd service\n"
            "start: Start (or bootstrap) the service\n"
            "stop: Stop (or bootout/kill) the service\n"
            "restart: Restart the service (kickstart -k)\n");
}

}  // namespace
}  // namespace service_test
