#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "actor/send_error.hpp"
#include "model/reactor_error.hpp"

namespace model_reactor_error_test {
namespace {
using quarn_wm::actor::SendError;
using quarn_wm::actor::TrySendError;
using quarn_wm::model::reactor::ReactorError;

// A message that must never show up in a text.
struct Secret {
  std::shared_ptr<int> payload;
};

TEST(ReactorError, DisplaysTheVariantTextWithTheChannelsFailure) {
  auto [tx, rx] = velmora::channel<Secret>();
  { auto gone = std::move(rx); }
  auto sent = tx.send(Secret{std::make_shared<int>(7)});
  ASSERT_FALSE(sent) << "the receiving side is gone";

  struct Case {
    ReactorError error;
    const char* display;
    const char* debug;
  };
  Case cases[] = {
      {ReactorError::app_communication_failed(quarn_wm::actor::send_error(std::move(sent.error()))),
       "App communication failed: channel closed", "AppCommunicationFailed(SendError(..))"},
      {ReactorError::stack_line_communication_failed(TrySendError<Secret>::full({})),
       "Stack line communication failed: channel full", "StackLineCommunicationFailed(Full(..))"},
      {ReactorError::stack_line_communication_failed(TrySendError<Secret>::closed({})),
       "Stack line communication failed: channel closed", "StackLineCommunicationFailed(Closed(..))"},
      {ReactorError::raise_manager_communication_failed(SendError<Secret>{}),
       "Raise manager communication failed: channel closed", "RaiseManagerCommunicationFailed(SendError(..))"},
  };
  for (const Case& c : cases) {
    const std::string display = c.error.display_text();
    EXPECT_EQ(display, c.display);
    EXPECT_EQ(c.error.debug_text(), c.debug);
    // The cause is the send failure, whose text follows the colon and blank.
    EXPECT_EQ(display.substr(display.find(": ") + 2), c.error.source().display_text());
  }
}

TEST(ReactorError, OwnsTheUnsentMessageUntilItIsDropped) {
  auto payload = std::make_shared<int>(1);
  std::weak_ptr<int> watch = payload;
  {
    auto err = ReactorError::stack_line_communication_failed(TrySendError<Secret>::full({std::move(payload)}));
    ReactorError moved = std::move(err);
    EXPECT_FALSE(watch.expired()) << "kept while the error lives";
    EXPECT_EQ(moved.kind(), ReactorError::Kind::StackLineCommunicationFailed);
  }
  EXPECT_TRUE(watch.expired()) << "dropped with the error";
}

}  // namespace
}  // namespace model_reactor_error_test
