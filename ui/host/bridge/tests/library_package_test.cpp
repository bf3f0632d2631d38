#include "library_package.hpp"

#include <gtest/gtest.h>

#include "plexa_bridge/codegen.hpp"

namespace velmora_ui::bridge {
namespace {

using plexa_bridge::Json;

// The hash of the contract text the page is compiled against.
constexpr const char* kContractHash = "e5b1172adab6394998a3eafb4e8174987a5c98fafb895998559cdbab31ca1bf1";

velmora::Result<std::vector<WallPackage>> g_scan_result;
velmora::Result<std::vector<WallPackage>> fake_scan() { return g_scan_result; }

WallPackage web_package(std::string id, std::string title) {
  WallPackage p;
  p.id = std::move(id);
  p.title = std::move(title);
  p.path = "/lib/" + p.id;
  p.packageType = "web";
  p.gravity = "cover";
  return p;
}

Json J(std::string_view text) { return *velmora::json::parse(text); }

TEST(LibraryPackage, ContractIsThePagesContract) {
  auto package = bridge::package(&fake_scan);
  const std::string text = package->contract_schema_json();
  EXPECT_EQ(plexa_bridge::codegen::contract_hash(text), kContractHash);
  EXPECT_EQ(package->generated_contract_hash(), kContractHash);
  EXPECT_EQ(package->command_names(), std::vector<std::string>{"scanLibrary"});
  const auto& command = *package->frozen().by_name.at("scanLibrary");
  EXPECT_EQ(command.id, 1);
  // The list of records travels in the compact form on the binary path.
  EXPECT_FALSE(command.json_fallback);
  EXPECT_TRUE(command.frame_handler);
  EXPECT_FALSE(command.raw_handler);
}

TEST(LibraryPackage, ScanLibraryArgumentsAndAnswers) {
  auto package = bridge::package(&fake_scan);
  g_scan_result = std::vector<WallPackage>{web_package("a", "Alpha"), web_package("b", "beta")};
  for (const char* args : {"{}", "[]", R"({"anything":[1,2]})"}) {
    auto listed = package->invoke_json(kScanLibrary, J(args));
    ASSERT_TRUE(listed) << args << ": " << listed.error().message;
    ASSERT_TRUE(listed->is_array());
    EXPECT_EQ(listed->as_array().size(), 2u);
    EXPECT_EQ(velmora::json::write(listed->as_array()[0]),
              R"({"id":"a","title":"Alpha","path":"/lib/a","previewPath":null,"entryPath":null,"packageType":"web",)"
              R"("gravity":"cover","platforms":[],"hasProperties":false,"audioResponsive":false,"sourceKind":null})");
  }
  for (const char* args : {"[1]", "null", "3"}) {
    auto refused = package->invoke_json(kScanLibrary, J(args));
    ASSERT_FALSE(refused) << args;
    EXPECT_EQ(refused.error().code, plexa_bridge::error::kInvalidArgs);
  }

  g_scan_result = std::vector<WallPackage>{};
  EXPECT_EQ(velmora::json::write(*package->invoke_json(kScanLibrary, J("{}"))), "[]");

  g_scan_result = velmora::fail("Not a directory (os error 20)");
  auto failed = package->dispatch_json(kScanLibrary, J("{}"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(velmora::json::write(failed.error()), R"j({"code":"internal","message":"Not a directory (os error 20)"})j");
}

TEST(LibraryPackage, ProgressPayload) {
  EXPECT_EQ(download_progress_json({5, std::nullopt}), R"({"receivedBytes":5,"totalBytes":null})");
  EXPECT_EQ(download_progress_json({5, 10}), R"({"receivedBytes":5,"totalBytes":10})");
  auto read = velmora::serde::from_json_value<DownloadProgress>(J(R"({"receivedBytes":7})"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->totalBytes, std::nullopt);
  // The host emits on the channel the page's generated listener derives from the event name.
  EXPECT_EQ(std::string(kDownloadProgressChannel),
            "plexa://" + plexa_bridge::PackageBuilder::sanitize_event_name(kDownloadProgress));
}

}  // namespace
}  // namespace velmora_ui::bridge
