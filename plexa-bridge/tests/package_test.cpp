#include "plexa_bridge/package.hpp"

#include <gtest/gtest.h>

#include "test_json.hpp"
#include "test_records.hpp"

namespace plexa_bridge {
namespace {

using testing::DownloadProgress;
using testing::J;
using testing::ScanLibraryInput;
using testing::WallPackage;

velmora::Result<std::vector<WallPackage>> scan(const ScanLibraryInput&) {
  return std::vector<WallPackage>{testing::sample_package(1)};
}

std::shared_ptr<Package> library_package() {
  return Package::builder("velmora.library")
      .command<ScanLibraryInput, std::vector<WallPackage>>("scanLibrary", scan)
      .command_execution("scanLibrary", ExecutionKind::Sync)
      .event<DownloadProgress>("download-progress")
      .build();
}

// The library host's contract, as the web client is compiled against it.
constexpr std::string_view kLibraryContract = R"json(
{
  "packageId": "velmora.library",
  "schemaVersion": 1,
  "fieldOrder": "declaration",
  "commands": [
    {
      "name": "scanLibrary",
      "commandId": 1,
      "inputType": "ScanLibraryInput",
      "outputType": "Array_of_WallPackage",
      "inputSchema": {
        "title": "ScanLibraryInput",
        "type": "object"
      },
      "outputSchema": {
        "title": "Array_of_WallPackage",
        "type": "array",
        "items": {
          "$ref": "#/definitions/WallPackage"
        }
      },
      "execution": "sync",
      "definitions": {
        "WallPackage": {
          "type": "object",
          "required": [
            "audioResponsive",
            "gravity",
            "hasProperties",
            "id",
            "packageType",
            "path",
            "platforms",
            "title"
          ],
          "properties": {
            "id": {
              "type": "string"
            },
            "title": {
              "type": "string"
            },
            "path": {
              "type": "string"
            },
            "previewPath": {
              "type": [
                "string",
                "null"
              ]
            },
            "entryPath": {
              "type": [
                "string",
                "null"
              ]
            },
            "packageType": {
              "type": "string"
            },
            "gravity": {
              "type": "string"
            },
            "platforms": {
              "description": "scene.runtime=unity에서 구조 검증을 통과한 플랫폼 키(\"macos\"/\"windows\"). 다른 타입은 빈 벡터 — 라이브러리가 \"이 플랫폼 미지원\" 배지를 판정하는 재료다(§2.3 규칙 3).",
              "type": "array",
              "items": {
                "type": "string"
              }
            },
            "hasProperties": {
              "type": "boolean"
            },
            "audioResponsive": {
              "type": "boolean"
            },
            "sourceKind": {
              "type": [
                "string",
                "null"
              ]
            }
          }
        }
      }
    }
  ],
  "events": [
    {
      "name": "download-progress",
      "payload": {
        "title": "DownloadProgress",
        "type": "object",
        "required": [
          "receivedBytes"
        ],
        "properties": {
          "receivedBytes": {
            "type": "integer",
            "format": "uint64",
            "minimum": 0.0
          },
          "totalBytes": {
            "type": [
              "integer",
              "null"
            ],
            "format": "uint64",
            "minimum": 0.0
          }
        }
      },
      "definitions": {}
    }
  ]
})json";

constexpr std::string_view kLibraryContractHash = "e5b1172adab6394998a3eafb4e8174987a5c98fafb895998559cdbab31ca1bf1";

TEST(Contract, LibraryPackageTextAndHash) {
  auto package = library_package();
  EXPECT_EQ(package->contract_schema_json(), kLibraryContract.substr(1));
  EXPECT_EQ(package->generated_contract_hash(), kLibraryContractHash);
  EXPECT_EQ(package->contract_hash(), kLibraryContractHash);
  EXPECT_EQ(codegen::contract_hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Contract, EmptyPackageHasSixLines) {
  auto package = Package::builder("p").build();
  EXPECT_EQ(package->contract_schema_json(),
            "{\n  \"packageId\": \"p\",\n  \"schemaVersion\": 1,\n  \"fieldOrder\": \"declaration\",\n"
            "  \"commands\": []\n}");
}

struct Empty {};
constexpr auto describe(velmora::serde::of<Empty>) { return velmora::serde::record<Empty>("Empty"); }
velmora::Result<Empty> nothing(const Empty&) { return Empty{}; }

TEST(Contract, MetadataMembersInOrder) {
  auto package = Package::builder("p")
                     .command<Empty, Empty>("zeta", nothing)
                     .command<Empty, Empty>("Alpha", nothing)
                     .command<Empty, Empty>("beta", nothing)
                     .command_doc("beta", "  does beta  ")
                     .command_doc("zeta", "   ")
                     .command_errors("beta", {{"io.failed", std::nullopt, true}, {"bad", "why", false}})
                     .command_devices("beta", {"usb", "camera"})
                     .platform_meta_if("beta", std::vector<Platform>{Platform::Linux, Platform::Macos})
                     .command_execution("beta", ExecutionKind::Async)
                     .build();
  Json doc = Package::schema(package->name(), [&] {
    RegistryState r;
    r.commands = package->frozen().by_name;
    return r;
  }(), package->events());
  const auto& commands = doc.find("commands")->as_array();
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].find("name")->as_string(), "Alpha");
  EXPECT_EQ(commands[0].as_object().size(), 6u);
  EXPECT_EQ(commands[2].as_object().size(), 6u);  // a blank doc leaves no description
  EXPECT_EQ(testing::text(*commands[0].find("commandId")), "2");
  const auto& beta = commands[1].as_object();
  std::vector<std::string> keys;
  for (const auto& m : beta) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "commandId", "inputType", "outputType", "inputSchema",
                                            "outputSchema", "execution", "platforms", "errors", "devices",
                                            "description"}));
  EXPECT_EQ(testing::text(*beta.find("errors")),
            R"([{"code":"io.failed","description":null,"retryable":true},{"code":"bad","description":"why","retryable":false}])");
  EXPECT_EQ(testing::text(*beta.find("devices")), R"(["usb","camera"])");
  EXPECT_EQ(testing::text(*beta.find("platforms")), R"(["linux","macos"])");
  EXPECT_EQ(beta.find("description")->as_string(), "does beta");
  EXPECT_EQ(doc.find("deviceCapabilities")->as_array().size(), 21u);
  EXPECT_EQ(doc.find("events"), nullptr);
}

TEST(Package, NotFoundMessages) {
  auto package = library_package();
  struct Case {
    std::string_view requested;
    std::string_view message;
  };
  const Case cases[] = {
      {"scanLibary", "command not found: scanLibary. Available commands: scanLibrary. Did you mean 'scanLibrary'?"},
      {"x", "command not found: x. Available commands: scanLibrary."},
      {"ScanLibrary", "command not found: ScanLibrary. Available commands: scanLibrary. Did you mean 'scanLibrary'?"},
  };
  for (const auto& c : cases) {
    auto result = package->invoke_json(c.requested, J("{}"));
    ASSERT_FALSE(result) << c.requested;
    EXPECT_EQ(result.error().code, error::kCommandNotFound);
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_FALSE(result.error().retryable);
  }
  EXPECT_EQ(Package::builder("p").build()->command_not_found("foo").message,
            "command not found: foo. Available commands: none.");
}

TEST(Package, SuggestionThresholdAndTies) {
  auto package = Package::builder("p")
                     .command<Empty, Empty>("abcdefgh", nothing)   // 8 characters
                     .command<Empty, Empty>("abcdefghi", nothing)  // 9 characters
                     .command<Empty, Empty>("bb", nothing)
                     .command<Empty, Empty>("ab", nothing)
                     .build();
  // Length 9 allows distance 3: "abcdefghi" is 3 away from "abcxyzghi".
  EXPECT_NE(package->command_not_found("abcxyzghi").message.find("Did you mean 'abcdefghi'?"), std::string::npos);
  // Length 8 allows only 2.
  EXPECT_EQ(package->command_not_found("abxyzfgh").message.find("Did you mean"), std::string::npos);
  // "cb" is 1 from both "ab" and "bb": the byte-wise first wins.
  EXPECT_NE(package->command_not_found("cb").message.find("Did you mean 'ab'?"), std::string::npos);
  EXPECT_EQ(package::edit_distance("한국어", "한국"), 1u);
  EXPECT_EQ(package::edit_distance("", "abc"), 3u);
}

TEST(Package, InvokeJsonRunsHandlerAndChecksCapability) {
  auto package = library_package();
  auto result = package->invoke_json("scanLibrary", J("{}"));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->as_array().size(), 1u);
  EXPECT_EQ(result->as_array()[0].find("id")->as_string(), "pkg-1");

  auto bad = package->invoke_json("scanLibrary", J("\"x\""));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, error::kInvalidArgs);

  auto gated = Package::builder("p")
                   .command<Empty, Empty>("a", nothing)
                   .command<Empty, Empty>("b", nothing)
                   .require_capability_if("a", "fs.read")
                   .require_capability_if("b", "fs.write")
                   .grant_capability("fs.read")
                   .build();
  EXPECT_TRUE(gated->invoke_json("a", J("{}")));
  auto denied = gated->invoke_json("b", J("{}"));
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().code, error::kCapabilityDenied);
  EXPECT_EQ(denied.error().message, "command requires capability 'fs.write' which was not granted");
  auto as_json = gated->dispatch_json("b", J("{}"));
  ASSERT_FALSE(as_json);
  EXPECT_EQ(as_json.error().find("code")->as_string(), "capability.denied");
}

velmora::Result<Empty> failing(const Empty&) { return std::unexpected(std::string("디스크 오류")); }

TEST(Package, BodyErrorIsInternalUnchanged) {
  auto package = Package::builder("p").command<Empty, Empty>("f", failing).build();
  auto result = package->invoke_json("f", J("{}"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, error::kInternal);
  EXPECT_EQ(result.error().message, "디스크 오류");
}

struct Counter {
  int value;
};
velmora::Result<Empty> reads_state(const Empty&) {
  const TypedStates* states = state::current_states();
  if (states == nullptr || !states->contains(typeid(Counter))) return std::unexpected(std::string("no state"));
  return Empty{};
}

TEST(Package, StateContextIsSetForTheCallOnly) {
  auto with = Package::builder("p").command<Empty, Empty>("s", reads_state).state(Counter{3}).build();
  auto without = Package::builder("q").command<Empty, Empty>("s", reads_state).build();
  EXPECT_TRUE(with->invoke_json("s", J("{}")));
  EXPECT_FALSE(without->invoke_json("s", J("{}")));
  EXPECT_EQ(state::current_states(), nullptr);
}

TEST(Package, NumericIdsAndAliases) {
  auto package = Package::builder("p")
                     .command<Empty, Empty>("a", nothing)
                     .command<Empty, Empty>("b", nothing)
                     .command<Empty, Empty>("c", nothing)
                     .alias_command_id("a", 2)  // b holds 2 and moves to the next free id
                     .build();
  const auto& slots = package->frozen().slots;
  ASSERT_EQ(slots.size(), 5u);
  EXPECT_EQ(slots[1].get(), package->frozen().by_name.at("a").get());
  EXPECT_EQ(slots[2].get(), package->frozen().by_name.at("a").get());
  EXPECT_EQ(slots[4].get(), package->frozen().by_name.at("b").get());
  EXPECT_EQ(slots[3].get(), package->frozen().by_name.at("c").get());
  EXPECT_EQ(package->frozen().by_name.at("b")->id, 4);
  EXPECT_EQ(package->command_names(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Package, SanitizedEventNames) {
  EXPECT_EQ(PackageBuilder::sanitize_event_name("download-progress"), "download-progress");
  EXPECT_EQ(PackageBuilder::sanitize_event_name("a.b"), "a_b");
  EXPECT_EQ(PackageBuilder::sanitize_event_name("a b"), "a_b");
  EXPECT_EQ(PackageBuilder::sanitize_event_name("진행/x:1"), "진행/x:1");
  // "a-b" and "a_b" stay apart.
  auto package = Package::builder("p").event<DownloadProgress>("a-b").event<DownloadProgress>("a_b").build();
  EXPECT_EQ(package->events().size(), 2u);
}

using RegistrationDeathTest = ::testing::Test;

error::CommandErrorVariant err(std::string_view code) { return {code, std::nullopt, false}; }

TEST(RegistrationDeathTest, StopsWithTheMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH((void)(Package::builder("p").command<Empty, Empty>("a", nothing).command<Empty, Empty>("a", nothing)),
               "duplicate command registration: 'a'");
  EXPECT_DEATH((void)(Package::builder("p").command_doc("nope", "x")), "command_doc: command 'nope' not registered");
  EXPECT_DEATH((void)(Package::builder("p").command_errors("nope", {err("x")})), "command_errors: command 'nope' is not registered");
  EXPECT_DEATH((void)(Package::builder("p").command<Empty, Empty>("a", nothing).command_errors("a", {})),
               "command_errors\\('a'\\): errors must not be empty");
  EXPECT_DEATH((void)(Package::builder("p").command<Empty, Empty>("a", nothing).command_errors("a", {err("Bad")})),
               "invalid error code 'Bad'");
  EXPECT_DEATH((void)(Package::builder("p").command<Empty, Empty>("a", nothing).command_errors("a", {err("x"), err("x")})),
               "command_errors\\('a'\\): duplicate error code 'x'");
  EXPECT_DEATH((void)(Package::builder("p").command<Empty, Empty>("a", nothing).command_devices("a", {"Camera"})),
               "command_devices\\('a'\\): unknown device capability 'Camera' — must be one of DeviceCapability::ALL");
  EXPECT_DEATH((void)(Package::builder("p").command<Empty, Empty>("a", nothing).command_devices("a", {"usb", "usb"})),
               "command_devices\\('a'\\): duplicate device capability 'usb'");
  EXPECT_DEATH((void)(Package::builder("p").event<DownloadProgress>("a.b").event<DownloadProgress>("a_b").build()),
               "event channel collision: \"a.b\" and \"a_b\" both map to a_b");
  EXPECT_DEATH((void)(Package::builder("p").alias_command_id("ghost", 9).build()),
               "alias_command_id: target command 'ghost' is not registered");
  EXPECT_DEATH((void)(Package::builder("p").platform_command("open", {Platform::Macos}).build()),
               "platform_command\\('open'\\) declares support for 'macos' but platform_command_impl was never called");
}

}  // namespace
}  // namespace plexa_bridge
