// Nearby Android devices through a fake adb: the device list and the
// network listing as the page receives them, identities, pairing, and adb
// output that is too long, failing, unreadable or cancelled.
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sharing/input_sharing_nearby.hpp"
#include "sharing/input_sharing_protocol.hpp"
#include "test_support.hpp"
#include "velmora/json.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace input_sharing_nearby_test {
namespace fs = std::filesystem;
namespace json = velmora::json;
using namespace std::chrono_literals;
using namespace velmora_ui::input_sharing;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
using velmora_ui::test_support::eventually;
using velmora_ui::test_support::read_file;
using velmora_ui::test_support::write_file;

namespace {

const char* kDevices =
    "List of devices attached\n"
    "R58M123 device usb:1-1 product:gts9 model:Galaxy_Tab_S9 device:gts9 transport_id:1\n"
    "emulator-5554 unauthorized transport_id:2\r\n"
    "192.168.0.5:5555 offline model:-odd transport_id:3\n"
    "R58M123 offline transport_id:4\n"
    "* daemon started successfully\n"
    "-s device\n"
    "lonely\n";

const char* kServices =
    "List of discovered mdns services\n"
    "adb-R58M-x\t_adb-tls-pairing._tcp.\t192.168.0.5:37001\n"
    "adb-R58M-x\t_adb-tls-connect._tcp\t192.168.0.5:41000\n"
    "adb-R58M-x\t_adb-tls-pairing._tcp..\t192.168.0.5:37001\n"
    "public\t_adb-tls-connect._tcp\t8.8.8.8:5555\n"
    "portzero\t_adb-tls-connect._tcp\t10.0.0.1:0\n"
    "linklocal  _adb-tls-connect._tcp.  169.254.1.2:5555\n"
    "other\t_printer._tcp\t10.0.0.2:631\n"
    "four fields here 10.0.0.3:5555\n";

// The fake adb with a script of answers and a log of its calls.
struct FakeAdb {
  TempDir dir;
  nearby::Counter counter{0};
  fs::path adb = ::velmora::test_paths::program("fake_adb");
  std::string script_path = (dir / "script.json").string();
  std::string log_path = (dir / "calls").string();
  ScopedEnv script_env{"FAKE_ADB_SCRIPT", script_path.c_str()};
  ScopedEnv log_env{"FAKE_ADB_LOG", log_path.c_str()};

  explicit FakeAdb(json::Object answers) { answer(std::move(answers)); }
  void answer(json::Object answers) {
    write_file(script_path, json::write(json::Object{{"answers", std::move(answers)}}));
  }
  // The argument lists adb was called with.
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    std::ifstream in(log_path);
    for (std::string line; std::getline(in, line);) {
      auto v = json::parse(line);
      std::string joined;
      for (const auto& a : v->find("argv")->as_array()) joined += (joined.empty() ? "" : " ") + a.as_string();
      out.push_back(joined);
    }
    return out;
  }
  std::string last_stdin() {
    std::ifstream in(log_path);
    std::string line, last;
    while (std::getline(in, line)) last = line;
    return json::parse(last)->find("stdin")->as_string();
  }
};

json::Object output(const std::string& text, int exit = 0) {
  return json::Object{{"output", text}, {"exit", exit}};
}

// Whether a fake adb of this fake (its log named in its environment: tests
// in other processes run their own) has `needle` among its arguments.
bool running_with(const FakeAdb& fake, const std::string& needle) {
  DIR* proc = ::opendir("/proc");
  bool found = false;
  while (dirent* e = proc ? ::readdir(proc) : nullptr) {
    std::string cmdline = read_file(fs::path("/proc") / e->d_name / "cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    if (cmdline.find(needle) == std::string::npos || cmdline.find("fake_adb") == std::string::npos) continue;
    std::string environ = read_file(fs::path("/proc") / e->d_name / "environ");
    std::replace(environ.begin(), environ.end(), '\0', ' ');
    if (environ.find("FAKE_ADB_LOG=" + fake.log_path + " ") != std::string::npos) found = true;
  }
  if (proc) ::closedir(proc);
  return found;
}

}  // namespace

TEST(NearbyDiscover, ListsDevicesWithIdentitiesAndNearbyPeers) {
  FakeAdb fake({{"devices -l", output(kDevices)}, {"mdns services", output(kServices)}});
  auto found = nearby::discover(fake.adb, fake.counter, 0);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(nearby_json(*found),
            R"({"peers":[{"name":"adb-R58M-x","kind":"pairing","endpoint":"192.168.0.5:37001"},)"
            R"({"name":"adb-R58M-x","kind":"connect","endpoint":"192.168.0.5:41000"},)"
            R"({"name":"linklocal","kind":"connect","endpoint":"169.254.1.2:5555"}],)"
            R"("authorized":[{"serial":"R58M123","state":"device","name":"Galaxy Tab S9","identity":"R58M123"},)"
            R"({"serial":"emulator-5554","state":"unauthorized","name":"emulator-5554","identity":null},)"
            R"({"serial":"192.168.0.5:5555","state":"offline","name":"192.168.0.5:5555","identity":null}],)"
            R"("error":null})");
  // Only the connected device's identity is read.
  EXPECT_EQ(fake.calls(), (std::vector<std::string>{"devices -l", "-s R58M123 shell getprop ro.serialno",
                                                    "mdns services"}));
}

TEST(NearbyDiscover, SeventeenDevicesEmptyTheListButNotThePeers) {
  std::string list;
  for (int i = 0; i < 17; ++i) list += "dev" + std::to_string(i) + " offline\n";
  FakeAdb fake({{"devices -l", output(list)}, {"mdns services", output(kServices)}});
  auto found = nearby::discover(fake.adb, fake.counter, 0);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->authorized.empty());
  EXPECT_EQ(found->peers.size(), 3u);
  list.erase(list.rfind("dev16"));
  fake.answer({{"devices -l", output(list)}, {"mdns services", output(kServices)}});
  EXPECT_EQ(nearby::discover(fake.adb, fake.counter, 0)->authorized.size(), 16u);
}

TEST(NearbyDiscover, CarriesAListingFailureAndFailsOnADeviceListFailure) {
  FakeAdb fake({{"devices -l", output(kDevices)}, {"mdns services", output(kServices, 1)}});
  auto found = nearby::discover(fake.adb, fake.counter, 0);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->peers.empty());
  EXPECT_EQ(found->error, "connection_failed");
  EXPECT_EQ(found->authorized.size(), 3u);
  fake.answer({{"devices -l", output(kDevices, 1)}});
  EXPECT_EQ(nearby::discover(fake.adb, fake.counter, 0).error(), "connection_failed");
}

TEST(NearbyRun, TurnsBadOutputIntoItsWord) {
  FakeAdb fake({{"devices -l", json::Object{{"outputBytes", 70000}}}});
  const std::vector<std::string> list = {"devices", "-l"};
  EXPECT_EQ(nearby::run(fake.adb, list, std::nullopt, fake.counter, 0, 3).error(), "record_too_large");
  fake.answer({{"devices -l", json::Object{{"outputBytes", 65536}}}});
  auto full = nearby::run(fake.adb, list, std::nullopt, fake.counter, 0, 3);
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->size(), 65536u);
  fake.answer({{"devices -l", output("R58M device\n", 1)}});
  EXPECT_EQ(nearby::run(fake.adb, list, std::nullopt, fake.counter, 0, 3).error(), "connection_failed");
  EXPECT_EQ(nearby::run(fake.dir / "no-adb", list, std::nullopt, fake.counter, 0, 3).error(), "adb_missing");
  // A counter already moved on starts nothing.
  fake.counter = 1;
  EXPECT_EQ(nearby::run(fake.adb, list, std::nullopt, fake.counter, 0, 3).error(), "cancelled");
  EXPECT_EQ(fake.calls().size(), 3u);

  TempDir dir;
  const fs::path binary = dir / "adb";
  write_file(binary, "#!/bin/sh\nprintf 'R58M\\377\\n'\n");
  fs::permissions(binary, fs::perms::owner_all);
  EXPECT_EQ(nearby::run(binary, list, std::nullopt, fake.counter, 1, 3).error(), "invalid_record");
}

TEST(NearbyVerify, ReadsATrimmedIdentityAndRefusesPlaceholders) {
  struct Case {
    std::string getprop;
    const char* identity;  // null: identity_missing
  };
  const Case cases[] = {
      {"  R58M123 \n", "R58M123"}, {"unknown\n", nullptr}, {"UnKnown", nullptr}, {"0\n", nullptr},
      {"null", nullptr},          {"none", nullptr},      {"", nullptr},        {"two words\n", nullptr},
  };
  FakeAdb fake({});
  for (const auto& c : cases) {
    fake.answer({{"getprop", output(c.getprop)}});
    auto id = nearby::verify(fake.adb, "R58M123", fake.counter, 0);
    if (c.identity) {
      ASSERT_TRUE(id) << c.getprop;
      EXPECT_EQ(*id, c.identity);
    } else {
      ASSERT_FALSE(id) << c.getprop;
      EXPECT_EQ(id.error(), "identity_missing") << c.getprop;
    }
  }
  const size_t calls = fake.calls().size();
  EXPECT_EQ(nearby::verify(fake.adb, "-s", fake.counter, 0).error(), "invalid_serial");
  EXPECT_EQ(fake.calls().size(), calls);
}

TEST(NearbyTrusted, NeedsExactlyOneConnectedMatch) {
  const Authorized tab{"R58M", "device", "Tab", "ID1"};
  const Authorized wifi{"192.168.0.5:5555", "device", "Tab", "ID1"};
  const Authorized offline{"old", "offline", "Tab", "ID1"};
  EXPECT_EQ(nearby::trusted({tab, offline}, "ID1")->serial, "R58M");
  EXPECT_EQ(nearby::trusted({offline}, "ID1").error(), "identity_missing");
  EXPECT_EQ(nearby::trusted({tab}, "id1").error(), "identity_missing");
  EXPECT_EQ(nearby::trusted({tab, wifi}, "ID1").error(), "identity_ambiguous");
}

TEST(NearbyPeers, KeepsOnlyNearbyAdbServices) {
  std::string many;
  for (int i = 0; i < 20; ++i) many += "p" + std::to_string(i) + " _adb-tls-connect._tcp 10.0.0.9:" + std::to_string(5000 + i) + "\n";
  EXPECT_EQ(nearby::peers(many).size(), 16u);
  std::string late = std::string(128, '\n') + "p _adb-tls-connect._tcp 10.0.0.9:5555\n";
  EXPECT_TRUE(nearby::peers(late).empty());  // past the lines looked at
  std::string huge = "p _adb-tls-connect._tcp 10.0.0.9:5555\n" + std::string(65536, ' ');
  EXPECT_TRUE(nearby::peers(huge).empty());
  for (const char* endpoint : {"172.16.0.1:1", "172.31.255.255:65535"})
    EXPECT_EQ(nearby::peers(std::string("p _adb-tls-connect._tcp ") + endpoint).size(), 1u) << endpoint;
  for (const char* endpoint : {"172.32.0.1:5555", "192.169.0.1:5555", "10.0.0.1:65536", "10.0.0.1", "fe80::1:5555",
                               "10.0.0.1:-1", "10.0.0.1:55a"})
    EXPECT_TRUE(nearby::peers(std::string("p _adb-tls-connect._tcp ") + endpoint).empty()) << endpoint;
  EXPECT_TRUE(nearby::peers("-p _adb-tls-connect._tcp 10.0.0.1:5555").empty());
}

TEST(NearbyPair, SendsTheCodeOnlyToAListedPairingService) {
  FakeAdb fake({{"mdns services", output(kServices)}, {"pair", output("Successfully paired\n")}});
  for (const char* code : {"12345", "12345a", "1234567", ""}) {
    EXPECT_EQ(nearby::pair(fake.adb, "adb-R58M-x", "192.168.0.5:37001", code, fake.counter, 0).error(),
              "invalid_pairing_code");
  }
  EXPECT_TRUE(fake.calls().empty());  // no adb for a bad code
  EXPECT_EQ(nearby::pair(fake.adb, "adb-R58M-x", "192.168.0.5:41000", "123456", fake.counter, 0).error(),
            "pairing_unavailable");  // that one is a connect service
  EXPECT_EQ(nearby::pair(fake.adb, "someone", "192.168.0.5:37001", "123456", fake.counter, 0).error(),
            "pairing_unavailable");
  auto paired = nearby::pair(fake.adb, "adb-R58M-x", "192.168.0.5:37001", "123456", fake.counter, 0);
  ASSERT_TRUE(paired) << paired.error();
  EXPECT_EQ(fake.calls().back(), "pair 192.168.0.5:37001");
  EXPECT_EQ(fake.last_stdin(), "123456\n");
  fake.answer({{"mdns services", output(kServices)}, {"pair", output("Failed: wrong code\n", 1)}});
  EXPECT_EQ(nearby::pair(fake.adb, "adb-R58M-x", "192.168.0.5:37001", "654321", fake.counter, 0).error(),
            "connection_failed");
}

TEST(NearbyPair, MovingTheCounterCancelsAndKillsAdb) {
  FakeAdb fake({{"mdns services", output(kServices)}, {"pair", json::Object{{"delayMs", 60000}}}});
  std::thread bump([&] {
    eventually([&] { return fake.calls().size() == 2; });  // the pairing has started
    fake.counter = 1;
  });
  auto r = nearby::pair(fake.adb, "adb-R58M-x", "192.168.0.5:37001", "123456", fake.counter, 0);
  bump.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cancelled");  // not the pairing's own time-out
  EXPECT_FALSE(running_with(fake, "192.168.0.5:37001"));
}

TEST(NearbyDeviceList, LooksAtNoListingOfMoreThan128Lines) {
  const std::string device = "R58M device model:Tab\n";
  const std::string filler(127, '\n');
  EXPECT_EQ(nearby::device_list(filler + device).size(), 1u);
  EXPECT_TRUE(nearby::device_list("\n" + filler + device).empty());
  EXPECT_TRUE(nearby::device_list(filler + device + "tail").empty());  // an unterminated last line counts
}
}  // namespace input_sharing_nearby_test
