// The agent's log files in the shared /tmp: a planted link, a second link,
// a pipe or another user's file makes the service actions fail before they
// write anything or reach launchctl.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "sys/service.hpp"
#include "velmora/testing/files.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace service_logs_test {
namespace {

namespace fs = std::filesystem;
using quarn_wm::sys::service::ServiceCommand;

using velmora::testing::read_file;

TEST(WmMainServiceLogs, PlantedLogFilesAreRefused) {
  velmora::testing::TempDir dir;
  const std::string user = "velmora-log-test-" + std::to_string(::getpid());
  velmora::testing::ScopedEnv home("HOME", dir.path().c_str());
  velmora::testing::ScopedEnv user_env("USER", user.c_str());
  const fs::path out_log = "/tmp/quarn_" + user + ".out.log";
  const fs::path err_log = "/tmp/quarn_" + user + ".err.log";
  const fs::path target = dir / "target";
  const fs::path plist = dir / "Library/LaunchAgents/git.wrenfold.quarn.plist";

  struct Case {
    const char* name;
    bool root_only;
    std::function<void()> plant;  // at out_log
    const char* why;
  };
  const Case cases[] = {
      {"symbolic link", false, [&] { fs::create_symlink(target, out_log); }, "is a symbolic link"},
      {"dangling link", false, [&] { fs::create_symlink(dir / "none", out_log); }, "is a symbolic link"},
      {"second hard link", false, [&] { fs::create_hard_link(target, out_log); }, "has several links"},
      {"pipe", false, [&] { ASSERT_EQ(::mkfifo(out_log.c_str(), 0600), 0); }, "cannot be opened"},
      {"another user's file", true,
       [&] {
         std::ofstream(out_log) << "theirs";
         ASSERT_EQ(::chown(out_log.c_str(), 65534, 65534), 0);
       },
       "is owned by another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.root_only && ::geteuid() != 0) continue;  // only root can give a file away
    std::ofstream(target, std::ios::trunc) << "keep";
    c.plant();
    for (ServiceCommand command : {ServiceCommand::Install, ServiceCommand::Start}) {
      auto result = quarn_wm::sys::service::handle_service_command(command);
      ASSERT_FALSE(result);
      EXPECT_NE(result.error().find("'" + out_log.string() + "' " + c.why), std::string::npos) << result.error();
    }
    EXPECT_EQ(read_file(target), "keep");
    EXPECT_FALSE(fs::exists(plist));
    std::error_code ec;
    fs::remove(out_log, ec);
    fs::remove(err_log, ec);
  }

  // Our own files pass and are private.
  (void)quarn_wm::sys::service::handle_service_command(ServiceCommand::Install);
  struct stat st;
  ASSERT_EQ(::lstat(out_log.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::error_code ec;
  fs::remove(out_log, ec);
  fs::remove(err_log, ec);
}

}  // namespace
}  // namespace service_logs_test
