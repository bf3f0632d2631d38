// A command through the IPC dispatch with the real reactor in this process:
// a save that fails answers its failure text, a good one success.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ipc/dispatch.hpp"
#include "reactor_layout_world.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace reactor_test {
namespace ipc_command_result_test {
namespace {

using quarn_protocol::ReactorCommand;
using R = quarn_protocol::QuarnRequest;

class IpcCommandResult : public reactor_test::LayoutWorld {
 protected:
  std::string run(ReactorCommand command) {
    quarn_wm::ipc::ReactorAdapter adapter(reactor());
    R request = R::ExecuteCommand{quarn_protocol::CommandInput{std::move(command)}};
    std::string payload = quarn_wm::ipc::dispatch_reactor_request(adapter, request);
    EXPECT_EQ(payload.back(), '\0');
    return payload.substr(0, payload.find('\0'));
  }
  velmora::testing::TempDir dir;
};

TEST_F(IpcCommandResult, ASaveAnswersWhatBecameOfIt) {
  launch(501);
  show({screen(0, 0, 1000, 800, 7, "UUID-A")});
  tile(win(501, 1), wsid(11), space(7));
  std::ofstream(dir.path() / "file") << "x";

  EXPECT_EQ(run(ReactorCommand{ReactorCommand::SaveLayout{dir.path() / "layout.ron"}}),
            R"({"data":"Command executed successfully"})");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "layout.ron"));

  const std::string failed = run(ReactorCommand{ReactorCommand::SaveLayout{dir.path() / "file" / "layout.ron"}});
  EXPECT_EQ(failed.rfind(R"({"error":{"message":")", 0), 0u) << failed;
  EXPECT_GT(failed.size(), std::string(R"({"error":{"message":""}})").size()) << "a text that says what failed";

  // A command the reactor ignores on purpose stays a success.
  EXPECT_EQ(run(ReactorCommand{ReactorCommand::FocusWindow{win(501, 77), std::nullopt}}),
            R"({"data":"Command executed successfully"})");
}

}  // namespace
}  // namespace ipc_command_result_test
}  // namespace reactor_test
