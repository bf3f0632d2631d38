// Input sharing's bundled files and the search for adb: the helper package's
// checks against its digest list, the service program's, where adb is found
// (and where it is not), and the system version rule.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "imports/downloads.hpp"
#include "platform/desktop.hpp"
#include "platform/desktop_types.hpp"
#include "sharing/input_sharing_resources.hpp"
#include "test_support.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace input_sharing_resources_test {
namespace fs = std::filesystem;
using namespace velmora_ui::input_sharing;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
using velmora_ui::test_support::write_file;

namespace {

const std::string kPackage = std::string("PK\x03\x04", 4) + "helper classes";

void make_executable(const fs::path& p, const std::string& body = "#!/bin/sh\nexit 0\n") {
  write_file(p, body);
  fs::permissions(p, fs::perms::owner_all);
}

// "<digest>  <name>\n"
std::string line_for(const std::string& digest, const std::string& name = "velmora-share-helper.apk") {
  return digest + "  " + name + "\n";
}
std::string sums_line(const std::string& package) { return line_for(velmora_ui::sha256_hex(package)); }

}  // namespace

TEST(HelperPackage, IsCheckedAgainstItsOneDigestLine) {
  struct Case {
    const char* what;
    std::string package;
    std::string sums;  // "=" stands for the right line
    const char* word;  // null: accepted
  };
  const std::string right = sums_line(kPackage);
  const std::string upper = [&] {
    std::string s = right;
    for (size_t i = 0; i < 64; ++i) s[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    return s;
  }();
  const Case cases[] = {
      {"the right line", kPackage, right, nullptr},
      {"among other files and comments", kPackage, "# digests\n" + line_for(std::string(64, 'a'), "VelmoraShare") + right, nullptr},
      {"with CRLF and no last line end", kPackage, "x y z\r\n" + right.substr(0, right.size() - 1), nullptr},
      {"one space between", kPackage, velmora_ui::sha256_hex(kPackage) + " velmora-share-helper.apk", nullptr},
      {"upper-case digest", kPackage, upper, "invalid_resource"},
      {"the line twice", kPackage, right + right, "invalid_resource"},
      {"the star form", kPackage, velmora_ui::sha256_hex(kPackage) + " *velmora-share-helper.apk\n", "invalid_resource"},
      {"three fields", kPackage, velmora_ui::sha256_hex(kPackage) + " velmora-share-helper.apk extra\n", "invalid_resource"},
      {"short digest", kPackage, line_for(std::string(63, 'a')), "invalid_resource"},
      {"another digest", kPackage, line_for(std::string(64, 'a')), "hash_mismatch"},
      {"not UTF-8", kPackage, right + "\xff\n", "invalid_resource"},
      {"a list over 4096 bytes", kPackage, right + std::string(4096, '#'), "invalid_resource"},
      {"three bytes", "PK\x03", sums_line("PK\x03"), "invalid_resource"},
      {"no ZIP signature", "MZ\x03\x04rest", sums_line("MZ\x03\x04rest"), "invalid_resource"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const Resources r = Resources::in(dir.path());
    write_file(r.apk, c.package);
    write_file(r.checksums, c.sums);
    auto checked = r.validate_apk();
    if (c.word) {
      ASSERT_FALSE(checked) << c.what;
      EXPECT_EQ(checked.error(), c.word) << c.what;
    } else {
      EXPECT_TRUE(checked) << c.what << ": " << checked.error();
    }
  }
}

TEST(HelperPackage, RefusesALinkAMissingFileAndOneByteOverTheLimit) {
  TempDir dir;
  const Resources r = Resources::in(dir.path());
  write_file(dir / "real.apk", kPackage);
  write_file(r.checksums, sums_line(kPackage));
  fs::create_symlink(dir / "real.apk", r.apk);
  auto linked = r.validate_apk();
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), "invalid_resource");
  fs::remove(r.apk);
  EXPECT_EQ(r.validate_apk().error(), "invalid_resource");  // missing

  std::string largest = kPackage;
  largest.resize(kMaxApkBytes, 'z');
  write_file(r.apk, largest);
  write_file(r.checksums, sums_line(largest));
  EXPECT_TRUE(r.validate_apk());
  write_file(r.apk, largest + "z");
  write_file(r.checksums, sums_line(largest + "z"));
  EXPECT_EQ(r.validate_apk().error(), "invalid_resource");
}

TEST(HelperPackage, TheBundledPlaceholderPassesItsOwnChecks) {
  const Resources r = Resources::in(VELMORA_HELPERS_DIR);
  if (!fs::exists(r.apk)) GTEST_SKIP() << "the bundle's resources are not built";
  EXPECT_TRUE(r.validate_apk());
}

TEST(ServiceProgram, MustBeAnExecutableRegularFile) {
  TempDir dir;
  const Resources r = Resources::in(dir.path());
  EXPECT_EQ(r.validate_executable().error(), "invalid_resource");  // missing
  make_executable(dir / "real");
  fs::create_symlink(dir / "real", r.service);
  EXPECT_EQ(r.validate_executable().error(), "invalid_resource");  // a link
  fs::remove(r.service);
  write_file(r.service, "#!/bin/sh\n");
  fs::permissions(r.service, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(r.validate_executable().error(), "invalid_resource");  // cannot run
  fs::permissions(r.service, fs::perms::owner_all);
  EXPECT_TRUE(r.validate_executable());
}

TEST(ResolveAdb, TriesAConfiguredPathAlone) {
  TempDir dir;
  make_executable(dir / "bin/adb");
  ScopedEnv bin("VELMORA_OUTSIDE_BIN", (dir / "bin").c_str());
  make_executable(dir / "tools/adb-1.0");
  fs::create_symlink(dir / "tools/adb-1.0", dir / "tools/adb");
  struct Case {
    std::string configured;
    std::string want;  // empty: adb_missing
  };
  const Case cases[] = {
      {(dir / "tools/adb").string(), fs::canonical(dir / "tools/adb-1.0").string()},
      {(dir / "gone/adb").string(), ""},
      {"adb", ""},
      {(dir / "tools").string(), ""},
  };
  for (const auto& c : cases) {
    auto r = resolve_adb(c.configured);
    if (c.want.empty()) {
      ASSERT_FALSE(r) << c.configured;
      EXPECT_EQ(r.error(), "adb_missing") << c.configured;
    } else {
      ASSERT_TRUE(r) << c.configured;
      EXPECT_EQ(r->string(), c.want);
    }
  }
  write_file(dir / "plain", "x");
  fs::permissions(dir / "plain", fs::perms::owner_read);
  EXPECT_EQ(resolve_adb((dir / "plain").string()).error(), "adb_missing");
  // Without one, the fake in the outside-program folder stands in.
  auto found = resolve_adb(std::nullopt);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, fs::canonical(dir / "bin/adb"));
}

TEST(ResolveAdb, SearchesTheSdkFoldersInOrderWithoutRelativeCandidates) {
  TempDir dir;
  // The system paths come first; this machine's own adb stays out of the search.
  const fs::path no_system_adbs[] = {dir / "system/adb"};
  ScopedEnv bin("VELMORA_OUTSIDE_BIN", nullptr);
  // A relative "platform-tools/adb" that an empty ANDROID_HOME would name.
  make_executable(dir / "cwd/platform-tools/adb");
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir / "cwd");
  make_executable(dir / "sdk/platform-tools/adb");
  make_executable(dir / "home/Library/Android/sdk/platform-tools/adb");
  ScopedEnv home("HOME", (dir / "home").c_str());
  {
    ScopedEnv android_home("ANDROID_HOME", "");
    ScopedEnv sdk_root("ANDROID_SDK_ROOT", (dir / "sdk").c_str());
    auto r = resolve_adb(std::nullopt, no_system_adbs);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, fs::canonical(dir / "sdk/platform-tools/adb"));
  }
  {
    ScopedEnv android_home("ANDROID_HOME", nullptr);
    ScopedEnv sdk_root("ANDROID_SDK_ROOT", (dir / "missing").c_str());
    auto r = resolve_adb(std::nullopt, no_system_adbs);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, fs::canonical(dir / "home/Library/Android/sdk/platform-tools/adb"));
  }
  {
    ScopedEnv android_home("ANDROID_HOME", nullptr);
    ScopedEnv sdk_root("ANDROID_SDK_ROOT", nullptr);
    ScopedEnv empty_home("HOME", (dir / "cwd").c_str());
    EXPECT_EQ(resolve_adb(std::nullopt, no_system_adbs).error(), "adb_missing");
    // A system path comes before the SDK folders.
    make_executable(dir / "system/adb");
    ScopedEnv sdk_again("ANDROID_SDK_ROOT", (dir / "sdk").c_str());
    auto r = resolve_adb(std::nullopt, no_system_adbs);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, fs::canonical(dir / "system/adb"));
  }
  fs::current_path(old_cwd);
}

TEST(SupportedPlatform, NeedsMajorVersionFourteen) {
  struct Case {
    const char* version;
    bool supported;
  };
  const Case cases[] = {{"13.6.1", false}, {"14", true},     {"14.0", true},  {"26.1", true}, {"+15.2", true},
                        {"++15", false},   {"", false},      {".14", false},  {"abc", false}, {"4294967296", false},
                        {"4294967295", true}, {"15beta", false}};
  for (const auto& c : cases) EXPECT_EQ(supported_version(c.version), c.supported) << c.version;

  auto& desktop = velmora::platform::SimDesktop::shared();
  velmora::platform::Scenario old;
  old.osVersion = 13;
  desktop.load(old);
  EXPECT_FALSE(supported());
  desktop.reset();
  EXPECT_TRUE(supported());  // the default version
}
}  // namespace input_sharing_resources_test
