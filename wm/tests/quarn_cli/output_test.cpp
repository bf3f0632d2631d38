// The printers' handling of an output that cannot be written, in this
// process (SIGPIPE ignored, so a closed reader shows as a write error).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "output.hpp"
#include "platform/testing/mach_testing.hpp"
#include "quarn_wm/fake_quarn_wm.hpp"
#include "quarn_wm/fake_quarn_wm_test.hpp"
#include "run.hpp"

namespace output_test {
namespace {

namespace mt = velmora::platform::mach::testing;
using velmora::fakes::FakeAnswer;
using velmora::fakes::FakeQuarnWm;
using velmora::fakes::nul_terminated;
using velmora::testing::ScopedEnv;

constexpr const char* kService = "test.velmora.quarn-output";
const std::string kEvent = R"({"type":"binding_mode_changed","previous_mode":"a","mode":"b"})";

struct IgnoredSigpipe {
  struct sigaction previous {};
  IgnoredSigpipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
  }
  ~IgnoredSigpipe() { ::sigaction(SIGPIPE, &previous, nullptr); }
};

// A descriptor whose writes fail: the write end of a pipe without a reader,
// or a file opened for reading only.
struct BrokenOutput {
  int fd = -1;
  explicit BrokenOutput(bool closed_pipe) {
    if (closed_pipe) {
      int fds[2];
      if (::pipe(fds) == 0) {
        ::close(fds[0]);
        fd = fds[1];
      }
    } else {
      fd = ::open("/dev/null", O_RDONLY);
    }
  }
  ~BrokenOutput() { ::close(fd); }
};

class QuarnCliOutput : public velmora::fakes::FakeQuarnWmTest {
 protected:
  QuarnCliOutput() : FakeQuarnWmTest(kService) {}
  IgnoredSigpipe sigpipe;
};

TEST_F(QuarnCliOutput, AClosedReaderEndsTheEventStreamWithSuccessAndOtherWriteFailuresDoNot) {
  {
    BrokenOutput out(/*closed_pipe=*/true);
    wm->answer(FakeAnswer::of(nul_terminated(R"({"data":null})"), {nul_terminated(kEvent)}));
    EXPECT_TRUE(quarn_cli::subscribe_and_print("*", quarn_client::QuarnMachClient{}, out.fd));
  }
  {
    BrokenOutput out(/*closed_pipe=*/false);
    wm->answer(FakeAnswer::of(nul_terminated(R"({"data":null})"), {nul_terminated(kEvent)}));
    auto ended = quarn_cli::subscribe_and_print("*", quarn_client::QuarnMachClient{}, out.fd);
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error(), "Failed to write event output: Bad file descriptor (os error 9)");
  }
}

TEST_F(QuarnCliOutput, DataThatCannotBeWrittenFailsTheCommand) {
  BrokenOutput out(/*closed_pipe=*/true);
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  wm->answer(FakeAnswer::of(nul_terminated(R"({"data":[1,2]})")));
  const int status = quarn_cli::run({"quarn-cli", "query", "displays"}, {.out_fd = out.fd, .err_fd = err[1]});
  ::close(err[1]);
  char buffer[256] = {};
  const auto n = ::read(err[0], buffer, sizeof buffer);
  ::close(err[0]);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(std::string(buffer, n > 0 ? std::size_t(n) : 0), "Failed to handle response: Broken pipe (os error 32)\n");
}

TEST(QuarnCliPretty, OnlyAnUnsetOrZeroOrNonUtf8SettingIsCompact) {
  struct Case {
    const char* value;
    bool pretty;
  };
  for (const Case c : {Case{nullptr, false}, Case{"0", false}, Case{"\xff", false}, Case{"", true}, Case{"00", true},
                       Case{"no", true}}) {
    ScopedEnv setting{"QUARN_CLI_PRETTY", c.value};
    EXPECT_EQ(quarn_cli::pretty_output_enabled(), c.pretty) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
}  // namespace output_test
