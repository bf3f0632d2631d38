// The command-line parser's matching rules, on a small tree that has every
// kind of argument the execute commands use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.hpp"
#include "value_kinds.hpp"

namespace command_line_test {
namespace {

using namespace quarn_cli;

std::vector<std::string> texts(std::initializer_list<const char*> items) { return {items.begin(), items.end()}; }

Command tree() {
  Command root("tool");
  root.about("A tool").version("1.0");
  root.subcommand(
      Command("focus")
          .about("Focus a window")
          .arg(Arg::positional("direction", "DIRECTION").help("Where to go"))
          .arg(Arg::option("window_id", "window-id", "WINDOW_ID").check(check_with(parse_u32_kind)).conflicts_with("direction"))
          .arg(Arg::option("server", "window-server-id", "WINDOW_SERVER_ID").requires_arg("window_id")));
  root.subcommand(Command("resize")
                      .arg(Arg::option("orientation", "orientation", "ORIENTATION")
                               .possible_values(texts({"horizontal", "vertical", "smart"}))
                               .default_value("horizontal"))
                      .arg(Arg::flag("follow", "follow"))
                      .arg(Arg::option("close", "window-id", "WINDOW_ID").visible_alias("window-server-id")));
  root.subcommand(Command("display")
                      .arg(Arg::option("direction", "direction", "DIRECTION"))
                      .arg(Arg::option("index", "index", "INDEX").check(check_with(parse_usize_kind)))
                      .group(ArgGroup{"selection", texts({"direction", "index"}), true}));
  root.subcommand(Command("names").arg(Arg::positional("names", "NAMES").multiple()));
  root.subcommand(Command("adjust").arg(Arg::positional("delta", "DELTA").required().check(check_with(parse_float_kind))));
  root.subcommand(Command("scale")
                      .arg(Arg::option("amount", "amount", "AMOUNT").check(check_with(parse_float_kind)))
                      .arg(Arg::option("name", "name", "NAME"))
                      .arg(Arg::flag("follow", "follow")));
  return root;
}

std::string first_error_line(const std::variant<ParsedCommand, ParseExit>& parsed) {
  const auto* exit = std::get_if<ParseExit>(&parsed);
  if (!exit) return "(parsed)";
  EXPECT_EQ(exit->status, 2);
  return exit->err.substr(0, exit->err.find('\n'));
}

TEST(CommandLine, RefusesWhatTheTreeDoesNotAllow) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"focus", "left", "--window-id", "3"}, "error: the argument '--window-id <WINDOW_ID>' cannot be used with '[DIRECTION]'"},
      {{"focus", "--window-server-id", "9"},
       "error: the following required argument was not provided: --window-id <WINDOW_ID>"},
      {{"focus", "--window-id", "4294967296"},
       "error: invalid value '4294967296' for '--window-id <WINDOW_ID>': 4294967296 is not in 0..=4294967295"},
      {{"resize", "--orientation", "SMART"}, "error: invalid value 'SMART' for '--orientation <ORIENTATION>'"},
      {{"resize", "--follow=yes"}, "error: unexpected value 'yes' for '--follow' found; no more were expected"},
      {{"resize", "--follow", "--follow"}, "error: the argument '--follow' cannot be used multiple times"},
      {{"display"}, "error: the following required argument was not provided: <--direction <DIRECTION>|--index <INDEX>>"},
      {{"display", "--index", "1", "--direction", "left"},
       "error: the argument '--index <INDEX>' cannot be used with '--direction <DIRECTION>'"},
      {{"adjust", "-0.5"}, "error: unexpected argument '-0.5' found"},
      {{"adjust", "--", "1", "2"}, "error: unexpected argument '2' found"},
      {{"focus", "--unknown=1"}, "error: unexpected argument '--unknown' found"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {"tool"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(first_error_line(parse_command_line(tree(), argv)), c.error);
  }
  auto suggestion = parse_command_line(tree(), {"tool", "resize", "--orientation", "SMART"});
  EXPECT_NE(std::get<ParseExit>(suggestion).err.find("[possible values: horizontal, vertical, smart]"), std::string::npos);
  EXPECT_NE(std::get<ParseExit>(suggestion).err.find("tip: a similar value exists: 'smart'"), std::string::npos);
}

TEST(CommandLine, MatchesValuesAliasesDefaultsAndValuesAfterTheSeparator) {
  auto parsed = parse_command_line(tree(), {"/usr/bin/tool", "resize", "--window-server-id=12", "--follow"});
  ASSERT_TRUE(std::holds_alternative<ParsedCommand>(parsed));
  const auto& resize = std::get<ParsedCommand>(parsed);
  EXPECT_TRUE(resize.is({"resize"}));
  EXPECT_EQ(resize.get("close"), "12");
  EXPECT_EQ(resize.get("orientation"), "horizontal");
  EXPECT_TRUE(resize.has("follow"));

  auto negative = parse_command_line(tree(), {"tool", "adjust", "--", "-0.5"});
  ASSERT_TRUE(std::holds_alternative<ParsedCommand>(negative));
  EXPECT_EQ(std::get<ParsedCommand>(negative).get("delta"), "-0.5");

  auto names = parse_command_line(tree(), {"tool", "names", "a", "-", "b"});
  ASSERT_TRUE(std::holds_alternative<ParsedCommand>(names));
  EXPECT_EQ(std::get<ParsedCommand>(names).get_all("names"), texts({"a", "-", "b"}));
}

// A negative number after an option that takes a value is that value; any
// other token that starts with "-" there is still taken for an option.
TEST(CommandLine, ANegativeNumberAfterAnOptionIsItsValue) {
  struct Case {
    std::vector<std::string> args;
    std::string amount;  // the value taken, or the first line of the refusal
  };
  const std::vector<Case> cases = {
      {{"--amount", "-0.10"}, "-0.10"},
      {{"--amount", "-5"}, "-5"},
      {{"--amount", "-.5"}, "-.5"},
      {{"--amount", "-1e-2"}, "-1e-2"},
      {{"--amount", "-inf"}, "-inf"},
      {{"--amount", "-0.10", "--follow"}, "-0.10"},
      {{"--amount", "-x"}, "error: a value is required for '--amount <AMOUNT>' but none was supplied"},
      {{"--amount", "--follow"}, "error: a value is required for '--amount <AMOUNT>' but none was supplied"},
      {{"--amount", "--", "-1"}, "error: a value is required for '--amount <AMOUNT>' but none was supplied"},
      {{"--amount", "-"}, "error: invalid value '-' for '--amount <AMOUNT>': invalid float literal"},
      {{"--amount", "-0.1", "-0.2"}, "error: unexpected argument '-0.2' found"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {"tool", "scale"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto parsed = parse_command_line(tree(), argv);
    const auto* command = std::get_if<ParsedCommand>(&parsed);
    const std::string got = command ? command->get("amount").value_or("(no amount)") : first_error_line(parsed);
    EXPECT_EQ(got, c.amount) << c.args.back();
  }
  // An option of any kind takes it, and its own check judges it.
  const auto named = std::get<ParsedCommand>(parse_command_line(tree(), {"tool", "scale", "--name", "-3"}));
  EXPECT_EQ(named.get("name"), "-3");
  EXPECT_EQ(first_error_line(parse_command_line(tree(), {"tool", "focus", "--window-id", "-3"})),
            "error: invalid value '-3' for '--window-id <WINDOW_ID>': -3 is not in 0..=4294967295");
  // In a positional's place the same number is still refused before "--".
  EXPECT_EQ(first_error_line(parse_command_line(tree(), {"tool", "adjust", "-5"})), "error: unexpected argument '-5' found");
}

TEST(CommandLine, HelpNamesUsageArgumentsAndOptionsOfTheCommand) {
  auto parsed = parse_command_line(tree(), {"/opt/bin/tool", "resize", "--help"});
  const auto& exit = std::get<ParseExit>(parsed);
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(exit.out,
            "Usage: tool resize [OPTIONS]\n"
            "\n"
            "Options:\n"
            "  --orientation <ORIENTATION>  [default: horizontal] [possible values: horizontal, vertical, smart]\n"
            "  --follow\n"
            "  --window-id <WINDOW_ID>      [aliases: --window-server-id]\n"
            "  --help                       Print help\n");
  const auto root = std::get<ParseExit>(parse_command_line(tree(), {"tool", "--help"}));
  EXPECT_TRUE(root.out.starts_with("A tool\n\nUsage: tool <COMMAND>\n\nCommands:\n  focus    Focus a window\n"))
      << root.out;
  EXPECT_NE(root.out.find("  --version  Print version\n"), std::string::npos);
  const auto focus = std::get<ParseExit>(parse_command_line(tree(), {"tool", "focus", "--help"}));
  EXPECT_NE(focus.out.find("Arguments:\n  [DIRECTION]  Where to go\n"), std::string::npos) << focus.out;
}

}  // namespace
}  // namespace command_line_test
