#include "run.hpp"

#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>

#include "commands.hpp"
#include "output.hpp"

namespace quarn_cli {

namespace {

constexpr std::string_view kLocalFailure = "Error: {}\n";
constexpr std::string_view kCommunicationError = "Communication error: {}\n{}\n";
constexpr std::string_view kHandleFailed = "Failed to handle response: {}\n";

// Messages whose stream cannot be written have no one left to read them.
void write_text(int fd, std::string_view text) { (void)write_all(fd, text); }

int communication_failure(const RunContext& context, std::string_view text) {
  write_text(context.err_fd, fmt::format(fmt::runtime(kCommunicationError), text, kCommunicationHint));
  return 1;
}

int send_and_print(const quarn_protocol::QuarnRequest& request, const RunContext& context) {
  auto response = quarn_client::request(request, context.sleep);
  if (!response) return communication_failure(context, response.error().text());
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
    auto followed = subscribe_and_print(follow->event, quarn_client::QuarnMachClient{context.sleep}, context.out_fd);
    return followed ? 0 : communication_failure(context, followed.error());
  }
  return send_and_print(std::get<SendToWm>(*action).request, context);
}

int main_entry(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_DFL);
  return run(std::vector<std::string>(argv, argv + argc));
}

}  // namespace quarn_cli
