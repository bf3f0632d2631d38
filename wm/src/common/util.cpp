#include "common/util.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "velmora/log.hpp"
#include "velmora/process.hpp"
#include "velmora/utf8.hpp"

namespace quarn_wm::util {

namespace {

constexpr const char* kTarget = "quarn_wm::common::util";
constexpr const char* kSpawnThreadFailed = "failed to spawn thread";

void run_startup_command(const std::string& program, const std::vector<std::string>& args,
                         const std::string& command) {
  velmora::SpawnOptions o;
  o.program = program;
  o.args = args;
  auto out = velmora::run_and_capture(o);
  if (!out) {
    velmora::log::error(kTarget, fmt::format("Failed to execute startup command '{}': {}", command, out.error()));
    return;
  }
  if (!out->status.success()) {
    velmora::log::error(kTarget,
                        fmt::format("Startup command failed with status {}: {}", out->status.describe(), command));
    if (!out->stderr_text.empty())
      velmora::log::error(kTarget, fmt::format("stderr: {}", velmora::utf8::lossy(out->stderr_text)));
    return;
  }
  velmora::log::trace(kTarget, fmt::format("Startup command completed successfully: {}", command));
}

}  // namespace

std::vector<std::string> parse_command(std::string_view text) {
  enum class Quote { None, Double, Single };
  std::vector<std::string> words;
  std::string word;
  Quote quote = Quote::None;
  // Bytes stand for characters here: every special character is ASCII and
  // never part of a multi-byte UTF-8 sequence.
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote == Quote::None) {
      if (c == ' ' || c == '\t') {
        if (!word.empty()) words.push_back(std::move(word)), word.clear();
      } else if (c == '"') {
        quote = Quote::Double;
      } else if (c == '\'') {
        quote = Quote::Single;
      } else {
        word += c;
      }
      continue;
    }
    if (c == '\\') {
      if (i + 1 == text.size()) {
        word += '\\';
        continue;
      }
      char next = text[++i];
      switch (next) {
        case '"': word += '"'; break;
        case '\'': word += '\''; break;
        case '\\': word += '\\'; break;
        case 'n': word += '\n'; break;
        case 'r': word += '\r'; break;
        case 't': word += '\t'; break;
        default:
          word += '\\';
          word += next;
      }
    } else if ((c == '"' && quote == Quote::Double) || (c == '\'' && quote == Quote::Single)) {
      quote = Quote::None;
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

void execute_startup_commands(const std::vector<std::string>& commands) {
  if (commands.empty()) return;
  velmora::log::trace(kTarget, fmt::format("Executing {} startup commands", commands.size()));
  for (size_t i = 0; i < commands.size(); ++i) {
    const std::string& command = commands[i];
    velmora::log::trace(kTarget, fmt::format("Executing startup command {}: {}", i + 1, command));
    auto words = parse_command(command);
    if (words.empty()) {
      velmora::log::error(kTarget, fmt::format("Empty startup command at index {}", i));
      continue;
    }
    std::string program = words.front();
    std::vector<std::string> args(words.begin() + 1, words.end());
    try {
      std::thread(run_startup_command, std::move(program), std::move(args), command).detach();
    } catch (const std::system_error& e) {
      // As many commands as the file lists may meet the system's limit on
      // threads: that command does not run, the others and the window
      // manager go on.
      velmora::log::error(kTarget, fmt::format("{} for startup command {}: {}", kSpawnThreadFailed, i + 1, e.what()));
    }
  }
}

void reap_on_exit_proc(int32_t pid) {
  if (pid < 1) return;
  velmora::reap_in_background(pid);
}

}  // namespace quarn_wm::util
