// velmora_ui's wallpaper library over its HTTP wire: a scan of a small
// library in title order, a selection into active.json, the state read back,
// and the application log's first record.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ui_e2e_http.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/files.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace ui_library_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmora::testing::read_file;
using velmora::testing::write_file;

namespace {

void web_package(const fs::path& lib, const std::string& id, const std::string& title) {
  write_file(lib / id / "wall.json",
             R"({"spec":0.2,"id":")" + id + R"(","title":")" + title + R"(","type":"web","entry":"index.html"})");
  write_file(lib / id / "index.html", "<html></html>");
}

TEST(VelmoraUiLibrary, ScansSelectsAndLogsOverHttp) {
  velmora::testing::TempDir tmp;
  fs::path support = tmp / "support";
  web_package(support / "library", "beta", "beta");
  web_package(support / "library", "alpha", "Alpha");
  fs::create_directories(support / "library" / "broken");
  fs::create_directories(tmp / "home");

  auto child = spawn_velmora_ui(tmp.path());
  ASSERT_TRUE(child) << child.error();

  auto address = read_address(child->stdout_fd());
  ASSERT_TRUE(address) << address.error();
  const uint16_t port = address->port;
  const std::string auth = address->auth();

  auto scan = http(port, "POST", "/ipc/scan_library", auth, "{}");
  ASSERT_EQ(scan.status, 200) << scan.body;
  auto list = velmora::json::parse(scan.body);
  ASSERT_TRUE(list && list->is_array()) << scan.body;
  ASSERT_EQ(list->as_array().size(), 2u);
  EXPECT_EQ(list->as_array()[0].find("id")->as_string(), "alpha");
  EXPECT_EQ(list->as_array()[1].find("id")->as_string(), "beta");
  EXPECT_TRUE(list->as_array()[0].find("entryPath")->is_null());

  // The same list through the bridge.
  auto bridged = http(port, "POST", "/ipc/plexa_dispatch", auth, R"({"command":"scanLibrary","args":{}})");
  EXPECT_EQ(bridged.status, 200);
  EXPECT_EQ(bridged.body, scan.body);

  auto select = http(port, "POST", "/ipc/select_wallpaper", auth, R"({"id":"beta"})");
  EXPECT_EQ(select.status, 200);
  EXPECT_EQ(select.body, "null");
  const std::string beta = fs::canonical(support / "library/beta").native();
  EXPECT_EQ(read_file(support / "active.json"),
            R"({"spec":0.2,"active":")" + beta + R"(","paused":false,"interactive":false})" "\n");
  auto active = http(port, "POST", "/ipc/read_active", auth, "{}");
  EXPECT_EQ(active.body, R"({"active":")" + beta + R"(","paused":false,"gravity":null,"interactive":false})");

  ASSERT_TRUE(child->send_signal(SIGTERM));
  auto status = child->wait_for(10s);
  ASSERT_TRUE(status) << "velmora_ui did not end after SIGTERM";
  EXPECT_TRUE(status->success()) << status->describe();

  std::string log = read_file(tmp / "home/Library/Logs/dev.brackmoor.velmora/velmora.jsonl");
  auto first = velmora::json::parse(std::string_view(log).substr(0, log.find('\n')));
  ASSERT_TRUE(first) << log;
  EXPECT_EQ(first->find("message")->as_string(), "app_started");
  EXPECT_NE(log.find("broken 검증 실패, 건너뜁니다: wall.json을 읽지 못했습니다"), std::string::npos) << log;
}

}  // namespace

}  // namespace ui_library_test
