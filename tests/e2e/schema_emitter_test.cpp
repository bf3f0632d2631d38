// schema-emitter writes velmora_ui's contract as schema.json: the same bytes
// the host hashes for its contract check, untouched when already current.
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "library_package.hpp"
#include "plexa_bridge/codegen.hpp"
#include "velmora/process.hpp"
#include "velmora/testing/files.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace schema_emitter_test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kContractHash = "e5b1172adab6394998a3eafb4e8174987a5c98fafb895998559cdbab31ca1bf1";

velmora::Output emit(std::optional<std::string> out, std::optional<fs::path> cwd = std::nullopt) {
  velmora::SpawnOptions o;
  o.program = (fs::path(VELMORA_TOOLS_DIR) / "schema-emitter").string();
  if (out) o.env_set = {{"PLEXA_SCHEMA_OUT", *out}};
  else o.env_remove = {"PLEXA_SCHEMA_OUT"};
  o.cwd = cwd;
  auto r = velmora::run_and_capture(o);
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return r ? *r : velmora::Output{};
}

using velmora::testing::read_file;

velmora::Result<std::vector<velmora_ui::WallPackage>> unused_scan() { return velmora::fail("unused"); }

TEST(SchemaEmitter, WritesTheContractTheHostHashes) {
  velmora::testing::TempDir tmp;
  const fs::path dir = tmp.path() / "a" / "b";
  auto first = emit(dir.string());
  EXPECT_EQ(first.status.code, 0);
  EXPECT_EQ(first.stderr_text, "");
  EXPECT_EQ(first.stdout_text, "");
  const std::string text = read_file(dir / "schema.json");
  auto package = velmora_ui::bridge::package(&unused_scan);
  EXPECT_EQ(text, package->contract_schema_json());
  EXPECT_EQ(plexa_bridge::codegen::contract_hash(text), package->generated_contract_hash());
  EXPECT_EQ(package->generated_contract_hash(), kContractHash);
  // The page's copy in the sources is the same text.
  EXPECT_EQ(read_file(fs::path(VELMORA_SOURCE_DIR) / "ui/src/generated/schema.json"), text);

  // Unchanged: left alone, modification time included.
  struct utimbuf old_times{1'000'000, 1'000'000};
  ASSERT_EQ(utime((dir / "schema.json").c_str(), &old_times), 0);
  EXPECT_EQ(emit(dir.string()).status.code, 0);
  struct stat st{};
  ASSERT_EQ(stat((dir / "schema.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1'000'000);

  // Any difference, a final line break included, is rewritten whole.
  std::ofstream(dir / "schema.json", std::ios::binary) << text << "\n";
  EXPECT_EQ(emit(dir.string()).status.code, 0);
  EXPECT_EQ(read_file(dir / "schema.json"), text);
}

TEST(SchemaEmitter, OutputFolderChoices) {
  velmora::testing::TempDir tmp;
  // Empty: the working folder.
  EXPECT_EQ(emit("", tmp.path()).status.code, 0);
  EXPECT_TRUE(fs::is_regular_file(tmp.path() / "schema.json"));

  // A file where the folder should be.
  std::ofstream(tmp.path() / "plain") << "x";
  auto failed = emit((tmp.path() / "plain").string());
  EXPECT_EQ(failed.status.code, 1);
  EXPECT_TRUE(failed.stderr_text.starts_with("Error: PlexaError { code: \"internal\", message: \"")) << failed.stderr_text;
  EXPECT_TRUE(failed.stderr_text.ends_with(")\", retryable: false }\n")) << failed.stderr_text;
  EXPECT_NE(failed.stderr_text.find("(os error "), std::string::npos);
}

}  // namespace

}  // namespace schema_emitter_test
