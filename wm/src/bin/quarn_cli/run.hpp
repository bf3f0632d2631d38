#pragma once
// quarn-cli from its command line to its exit status: 0 success, 1 a local
// check, the window manager or the communication failed, 2 a usage error.
#include <string>
#include <vector>

#include "quarn_client/client.hpp"

namespace quarn_cli {

inline constexpr std::string_view kCommunicationHint =
    "Hint: ensure the quarn service is running (try `quarn service start`).";
// The service name velmora_ui gives the window manager it runs.
inline constexpr std::string_view kVelmoraServiceName = "dev.brackmoor.velmora.quarn";

// The hint line under a communication error: for a name nobody serves, what
// reaches a window manager from here; the general hint otherwise.
std::string communication_hint(const quarn_client::ClientError::Kind* kind, std::string_view service);

struct RunContext {
  int out_fd = 1;
  int err_fd = 2;
  quarn_client::Sleeper sleep = quarn_client::sleep_resuming;
};

int run(const std::vector<std::string>& argv, const RunContext& context = {});

// The program's entry: SIGPIPE back to its default action, then run.
int main_entry(int argc, char** argv);

}  // namespace quarn_cli
