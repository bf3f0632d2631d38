#include "run.hpp"

#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>

#include <optional>

#include "commands.hpp"
#include "output.hpp"

namespace quarn_cli {

namespace {

constexpr std::string_view kLocalFailure = "Error: {}\n";
constexpr std::string_view kCommunicationError = "Communication error: {}\n{}\n";
constexpr std::string_view kHandleFailed = "Failed to handle response: {}\n";

// Messages whose stream cannot be written have no one left to read them.
void write_text(int fd, std::string_view text) { (void)write_all(fd, text); }

constexpr std::string_view kNotServedHint =
    "Hint: no window manager serves `{}`. Start VelmoraWM, or reach the one velmora_ui runs with "
    "QUARN_BS_NAME={}.";
constexpr std::string_view kVelmoraManagerDownHint =
    "Hint: velmora_ui's window manager is not running: switch window management on in Velmora (창 관리 screen).";

int communication_failure(const RunContext& context, std::string_view text,
                          const quarn_client::ClientError::Kind* kind) {
  write_text(context.err_fd, fmt::format(fmt::runtime(kCommunicationError), text,
                                         communication_hint(kind, quarn_client::service_name())));
  return 1;
}

int send_and_print(const quarn_protocol::QuarnRequest& request, const RunContext& context) {
  auto response = quarn_client::request(request, context.sleep);
  if (!response) return communication_failure(context, response.error().text(), &response.error().kind);
  if (auto* refused = std::get_if<quarn_protocol::QuarnResponse::Error>(&response->value)) {
    print_error_value(refused->error, context.err_fd);
    return 1;
  }
  const auto& data = std::get<quarn_protocol::QuarnResponse::Success>(response->value).data;
  if (auto printed = print_data(data, context.out_fd); !printed) {
    write_text(context.err_fd, fmt::format(fmt::runtime(kHandleFailed), printed.error()));
    return 1;
  }
  return 0;
}

}  // namespace

std::string communication_hint(const quarn_client::ClientError::Kind* kind, std::string_view service) {
  if (!kind || *kind != quarn_client::ClientError::Kind::service_not_registered) return std::string(kCommunicationHint);
  if (service == kVelmoraServiceName) return std::string(kVelmoraManagerDownHint);
  return fmt::format(fmt::runtime(kNotServedHint), service, kVelmoraServiceName);
}

int run(const std::vector<std::string>& argv, const RunContext& context) {
  const Command cli = build_cli();
  auto parsed = parse_command_line(cli, argv);
  if (auto* exit = std::get_if<ParseExit>(&parsed)) {
    write_text(context.out_fd, exit->out);
    write_text(context.err_fd, exit->err);
    return exit->status;
  }
  ExecuteContext execute;
  execute.notice = [&context](std::string_view line) { write_text(context.err_fd, line); };
  auto action = action_of(std::get<ParsedCommand>(parsed), execute);
  if (!action) {
    write_text(context.err_fd, fmt::format(fmt::runtime(kLocalFailure), action.error()));
    return 1;
  }
  if (std::holds_alternative<PrintServiceMessage>(*action)) {
    write_text(context.out_fd, std::string(kServiceMovedMessage) + "\n");
    return 0;
  }
  if (auto* follow = std::get_if<FollowEvents>(&*action)) {
    std::optional<quarn_client::ClientError::Kind> kind;
    auto followed =
        subscribe_and_print(follow->event, quarn_client::QuarnMachClient{context.sleep}, context.out_fd, &kind);
    return followed ? 0 : communication_failure(context, followed.error(), kind ? &*kind : nullptr);
  }
  return send_and_print(std::get<SendToWm>(*action).request, context);
}

int main_entry(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_DFL);
  return run(std::vector<std::string>(argv, argv + argc));
}

}  // namespace quarn_cli
