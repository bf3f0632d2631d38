// The six bridge commands through the shell's command handler: dispatch,
// batches, the contract check and the channel commands.
#include "plexa_bridge/shell_support.hpp"

#include <gtest/gtest.h>

#include "platform/shell_web.hpp"
#include "plexa_bridge/package.hpp"
#include "test_json.hpp"
#include "test_shell.hpp"

namespace plexa_bridge::shell_support {
namespace {

namespace shell = velmora::shell;
using testing::J;

struct Note {
  std::string text;
};
constexpr auto describe(velmora::serde::of<Note>) {
  return velmora::serde::record<Note>("Note", velmora::serde::field("text", &Note::text));
}

std::atomic<int> g_calls{0};

std::shared_ptr<Package> notes_package() {
  return Package::builder("notes")
      .command<Note, std::string>("echo",
                                  [](const Note& n) -> velmora::Result<std::string> {
                                    ++g_calls;
                                    return n.text;
                                  })
      .command<Note, std::string>("fail",
                                  [](const Note&) -> velmora::Result<std::string> {
                                    ++g_calls;
                                    return velmora::fail("안 됨");
                                  })
      .build();
}

class ShellSupportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::Builder builder;
    register_bridge(package, builder);
    app = testing::test_app(builder);
    app->open_webview("main", "main");
    g_calls = 0;
  }
  // The handler's answer; nullopt when it declines the name.
  std::optional<shell::Reply> call(std::string name, std::string body = "{}") {
    auto [r, w] = shell::Responder::create();
    shell::InvokeCall c{std::move(name), "main", std::move(body), std::move(r)};
    if (!ipc_dispatch::production_handler(*app, c)) return std::nullopt;
    c.responder = shell::Responder();
    return w.wait();
  }
  std::shared_ptr<Package> package = notes_package();
  std::unique_ptr<shell::App> app;
};

TEST_F(ShellSupportTest, DispatchAnswersResultOrPlexaError) {
  auto ok = call("plexa_dispatch", R"({"command":"echo","args":{"text":"안녕"}})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->kind, shell::ReplyKind::ok);
  EXPECT_EQ(ok->json, "\"안녕\"");

  auto missing = call("plexa_dispatch", R"({"command":"ech","args":{}})");
  EXPECT_EQ(missing->kind, shell::ReplyKind::error);
  EXPECT_EQ(missing->json, R"({"code":"command.not_found","message":"command not found: ech. Available commands: echo, fail. Did you mean 'echo'?"})");

  auto bad = call("plexa_dispatch", R"({"command":5,"args":{}})");
  EXPECT_EQ(bad->kind, shell::ReplyKind::error);
  EXPECT_EQ(bad->json, shell::json_quote("invalid args `command` for command `plexa_dispatch`: invalid type: integer `5`, expected a string"));

  for (const char* other : {"plexa_dispatchx", "Plexa_dispatch", "plexa_contract_hash ", "scanLibrary"})
    EXPECT_FALSE(call(other)) << other;
}

TEST_F(ShellSupportTest, BatchRunsEveryEntryInOrder) {
  auto r = call("plexa_dispatch_batch",
                R"({"requests":[{"command":"echo","args":{"text":"a"}},{"command":"fail","args":{"text":"b"}},["echo",{"text":"c"}]]})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, shell::ReplyKind::ok);
  EXPECT_EQ(r->json, R"([{"ok":true,"result":"a"},{"ok":false,"error":{"code":"internal","message":"안 됨"}},{"ok":true,"result":"c"}])");
  EXPECT_EQ(g_calls, 3);

  EXPECT_EQ(call("plexa_dispatch_batch", R"({"requests":[]})")->json, "[]");
  // Entries without arguments are dispatched with null, which the commands refuse.
  auto bare = call("plexa_dispatch_batch", R"({"requests":[{"command":"echo"},["echo"]]})");
  auto entries = J(bare->json);
  ASSERT_EQ(entries.as_array().size(), 2u);
  for (const auto& e : entries.as_array()) EXPECT_EQ(e.find("error")->find("code")->as_string(), "command.invalid_args");
}

TEST_F(ShellSupportTest, BadBatchEntriesRefuseTheWholeCall) {
  const std::pair<const char*, const char*> cases[] = {
      {R"([["echo",{},1]])", "invalid length 3, expected fewer elements in array"},
      {R"([[]])", "invalid length 0, expected struct BatchRequest with 2 elements"},
      {R"([{"args":{}}])", "missing field `command`"},
      {R"([{"command":"echo","command":"fail"}])", "duplicate field `command`"},
      {R"([{"command":1}])", "invalid type: integer `1`, expected a string"},
      {R"([5])", "invalid type: integer `5`, expected struct BatchRequest"},
      {R"({"command":"echo"})", "invalid type: map, expected a sequence"},
  };
  for (auto [requests, reason] : cases) {
    g_calls = 0;
    auto r = call("plexa_dispatch_batch", std::string(R"({"requests":)") + requests + "}");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, shell::ReplyKind::error) << requests;
    EXPECT_EQ(r->json, shell::json_quote(std::string("invalid args `requests` for command `plexa_dispatch_batch`: ") + reason));
    EXPECT_EQ(g_calls, 0) << requests;
  }
}

TEST_F(ShellSupportTest, ContractCheckComparesEveryByte) {
  const std::string hash = package->generated_contract_hash();
  for (const char* body : {"{}", R"({"expectedHash":null})"}) EXPECT_EQ(call("plexa_contract_hash", body)->json, "\"" + hash + "\"");
  EXPECT_EQ(call("plexa_contract_hash", R"({"expectedHash":")" + hash + "\"}")->kind, shell::ReplyKind::ok);

  std::string upper = hash;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& expected : {upper, hash + " "}) {
    auto r = call("plexa_contract_hash", R"({"expectedHash":")" + expected + "\"}");
    EXPECT_EQ(r->kind, shell::ReplyKind::error);
    EXPECT_EQ(r->json, R"({"code":"contract.mismatch","message":"velmora-shell contract hash mismatch: native=)" + hash +
                           " vs expected=" + expected +
                           R"(. Regenerate the web client bindings and rebuild the host.","retryable":false})");
  }
}

TEST_F(ShellSupportTest, ChannelCommandsWorkForTheCallingWebView) {
  auto created = call("plexa_channel_create_bytes", R"({"onMessage":"__CHANNEL__:12"})");
  ASSERT_TRUE(created);
  ASSERT_EQ(created->kind, shell::ReplyKind::ok) << created->json;
  auto value = J(created->json);
  EXPECT_EQ(value.find("transport")->as_string(), "ipc-channel-chunks-v1");
  const std::string handle = velmora::json::write(*value.find("handle"));
  EXPECT_EQ(call("plexa_channel_drop", R"({"handle":)" + handle + "}")->json, "true");
  EXPECT_EQ(call("plexa_channel_drop", R"({"handle":)" + handle + "}")->json, "false");

  auto not_a_channel = call("plexa_channel_create", R"({"onMessage":"hello"})");
  EXPECT_EQ(not_a_channel->kind, shell::ReplyKind::error);
  EXPECT_EQ(call("plexa_channel_create", "{}")->json,
            shell::json_quote("invalid args `onMessage` for command `plexa_channel_create`: command plexa_channel_create "
                              "missing required key onMessage"));
}

TEST(ShellSupportDeathTest, RegisteringTwiceStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        shell::Builder builder;
        auto package = notes_package();
        register_bridge(package, builder);
        register_bridge(package, builder);
      },
      "PlexaState' is already managed");
}

}  // namespace
}  // namespace plexa_bridge::shell_support
