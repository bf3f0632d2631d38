#include "core/resource_safety.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "velmora/testing/temp_dir.hpp"

namespace resource_safety_test {
using namespace velmora::share;
namespace fs = std::filesystem;

namespace {

TEST(ResourceSafety, Serials) {
  struct Case {
    std::string serial;
    bool valid;
  };
  const Case cases[] = {
      {"R5CT20ABC-1", true},      {"192.168.0.7:5555", true}, {"emulator_5554.local", true},
      {std::string(256, 'a'), true}, {"a-", true},            {"", false},
      {"-s", false},              {"R5C T20", false},         {"R5C;reboot", false},
      {"a/b", false},             {"기기", false},             {std::string(257, 'a'), false},
      {"abc\n", false},           {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(ResourceSafety::serial(c.serial).has_value(), c.valid) << c.serial;
  EXPECT_EQ(ResourceSafety::serial("-x").error(), ShareError::invalidSerial);
}

TEST(ResourceSafety, DeviceLists) {
  using D = DeviceChoice;
  struct Case {
    const char* what;
    std::string output;
    std::vector<D> devices;
  };
  std::string many = "List of devices attached\n";
  std::vector<D> sixteen;
  for (int i = 0; i < 18; ++i) {
    many += "dev" + std::to_string(i) + "\tdevice\n";
    if (i < 16) sixteen.push_back({"dev" + std::to_string(i), "device"});
  }
  const Case cases[] = {
      {"mixed states", "List of devices attached\nR5C\tdevice\nemulator-5554\tunauthorized\nX1\trecovery\nbad;x\tdevice\n\n",
       {{"R5C", "device"}, {"emulator-5554", "unauthorized"}}},
      {"offline and long listing", "List of devices attached\r\nA1\toffline\r\n192.168.0.7:5555 device product:x model:Pixel_8\r\n",
       {{"A1", "offline"}, {"192.168.0.7:5555", "device"}}},
      {"heading only", "List of devices attached\n", {}},
      {"empty", "", {}},
      {"lines after the 16th are ignored", many, sixteen},
      {"a lone field", "List\nR5C\n", {}},
      {"empty lines do not count as the heading", "\n\nList\nR5C device\n", {{"R5C", "device"}}},
      {"unicode white space separates fields", "List\nR5C\u3000device\n", {{"R5C", "device"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ResourceSafety::devices(c.output), c.devices) << c.what;
}

TEST(ResourceSafety, HelperPackages) {
  velmora::testing::TempDir tmp;
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(tmp / name, std::ios::binary) << bytes;
    return (tmp / name).string();
  };
  const std::string magic("PK\x03\x04", 4);
  const std::string good = write("helper.apk", magic + "rest of the archive");
  const std::string four = write("four.apk", magic);
  fs::create_symlink(good, tmp / "link.apk");
  fs::create_directories(tmp / "dir.apk");
  {
    std::ofstream big(tmp / "big.apk", std::ios::binary);
    big << magic;
    big.seekp(32 * 1024 * 1024);  // one byte past the limit
    big.put('x');
  }
  {
    std::ofstream limit(tmp / "limit.apk", std::ios::binary);
    limit << magic;
    limit.seekp(32 * 1024 * 1024 - 1);
    limit.put('x');
  }
  struct Case {
    std::string path;
    bool valid;
  };
  const Case cases[] = {
      {good, true},
      {four, true},
      {(tmp / "limit.apk").string(), true},
      {write("three.apk", "PK\x03"), false},
      {(tmp / "big.apk").string(), false},
      {write("zip.apk", "PK\x05\x06 empty archive"), false},
      {write("HELPER.APK", magic + "x"), false},
      {(tmp / "link.apk").string(), false},
      {(tmp / "dir.apk").string(), false},
      {(tmp / "missing.apk").string(), false},
      {"helper.apk", false},
      {good + ".zip", false},
  };
  for (const auto& c : cases) {
    auto a = ResourceSafety::apk(c.path);
    EXPECT_EQ(a.has_value(), c.valid) << c.path;
    if (!a) {
      EXPECT_EQ(a.error(), ShareError::invalidResource);
    }
  }
  auto a = ResourceSafety::apk(four);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->hash, ResourceSafety::sha256Hex(magic));
  EXPECT_EQ(a->hash, "8dcc7e601606217f3b754766511182a916b17e9a26a94c9d887104eba92e9bb2");
  EXPECT_EQ(a->remote, "/data/local/tmp/velmora-share-" + a->hash + ".apk");

  auto args = ResourceSafety::launchArguments("R5C", a->remote);
  ASSERT_TRUE(args);
  EXPECT_EQ(*args, (std::vector<std::string>{"-s", "R5C", "shell", "-T", "app_process", "-cp", a->remote, "/",
                                             "com.tallyport.helper.Main", "--keyboard-backend=uhid",
                                             "--pointer-backend=input-manager"}));
}

TEST(ResourceSafety, LaunchArguments) {
  const std::string hex(64, 'a');
  struct Case {
    std::string serial, remote;
    std::optional<ShareError> error;
  };
  const Case cases[] = {
      {"R5C", "/data/local/tmp/velmora-share-" + hex + ".apk", std::nullopt},
      {"R5C", "/data/local/tmp/velmora-share-" + std::string(64, 'A') + ".apk", ShareError::invalidResource},
      {"R5C", "/data/local/tmp/velmora-share-" + std::string(63, 'a') + ".apk", ShareError::invalidResource},
      {"R5C", "/data/local/tmp/velmora-share-" + std::string(65, 'a') + ".apk", ShareError::invalidResource},
      {"R5C", "/sdcard/velmora-share-" + hex + ".apk", ShareError::invalidResource},
      {"R5C", "/data/local/tmp/velmora-share-" + hex + "xapk", ShareError::invalidResource},
      {"R5C", "/data/local/tmp/velmora-share-" + hex + ".apk;id", ShareError::invalidResource},
      {"-R5C", "/data/local/tmp/velmora-share-" + hex + ".apk", ShareError::invalidSerial},
      {"", "bad", ShareError::invalidSerial},
  };
  for (const auto& c : cases) {
    auto r = ResourceSafety::launchArguments(c.serial, c.remote);
    if (c.error)
      EXPECT_EQ(r.error(), *c.error) << c.serial << " " << c.remote;
    else
      EXPECT_TRUE(r) << c.remote;
  }
}

}  // namespace
}  // namespace resource_safety_test
