// Key bindings changed in every way a person changes them, in orders and at
// paces drawn from a seed: config.toml edited to add, remove or rebind a key,
// edits of other settings, `config reload` and `config set` from quarn-cli,
// pauses, and key presses on the desktop's keyboard. After each edit settles,
// the bindings that run are the file's (with hot reloading on every edit
// reloads; with it off the watcher reloads when the file's bindings differ
// from the running ones), until `config set` replaces them. A press of a key
// bound there runs its command, and a press of any other key goes through to
// the application and runs nothing.
//
// A failure prints the seed and the steps taken; the same seed replays them:
//   VELMORA_HOTKEY_SEED=<seed> VELMORA_HOTKEY_STEPS=<steps>
//   build-test/tests/e2e/velmora_e2e_tests --gtest_filter='WmHotkeySequence.FreshSeed'
// VELMORA_HOTKEY_LOG=<filter> sets VelmoraWM's log filter (default info);
// VELMORA_HOTKEY_TRACE=1 prints the steps of a sequence that passed too.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "sim_control.hpp"
#include "wm_e2e_fixture.hpp"
#include "velmora/json.hpp"
#include "velmora/process.hpp"

namespace wm_hotkey_sequence_test {

namespace {

namespace fs = std::filesystem;
namespace json = velmora::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using wm_e2e::Draw;

// The keys a sequence binds: their text in config.toml, the chord typed, the
// name of the marks their programs leave and, for a key the default
// configuration binds, its line there and its command as JSON.
struct Key {
  const char* text;
  std::vector<int> modifiers;
  int code;
  const char* name;
  const char* default_line = nullptr;
  const char* default_json = nullptr;
};
const std::vector<Key>& keys() {
  using namespace key_code;
  static const std::vector<Key> pool = {
      {"Alt + G", {kOption}, 5, "g"},
      {"Alt + K", {kOption}, kK, "k", "\"Alt + K\" = { move_focus = \"up\" }\n", R"({"move_focus":"up"})"},
      {"Alt + Y", {kOption}, 16, "y"},
      {"Ctrl + Alt + U", {kControl, kOption}, 32, "u"}};
  return pool;
}

// What a key is bound to: a workspace to switch to (1 to 3), a program that
// leaves the mark <name>.<version>, a new version for every binding, so that
// an old binding's program is told from the new one's, or else (neither) the
// default configuration's command, whose effect is not looked at.
struct Command {
  int workspace = 0;
  int version = 0;
  bool operator==(const Command&) const = default;
};
using Bindings = std::map<std::size_t, Command>;  // index into keys()

std::string describe(const Bindings& b) {
  std::string t;
  for (const auto& [k, c] : b)
    t += fmt::format("{}{} -> {}", t.empty() ? "" : ", ", keys()[k].text,
                     c.workspace  ? fmt::format("workspace {}", c.workspace)
                     : c.version ? fmt::format("mark {}", c.version)
                                 : std::string("its default"));
  return "{" + t + "}";
}

class WmHotkeySequence : public WmProcessTest {
 protected:
  const char* scenario() const override { return kTwoAppWindowsScenario; }

  void run(std::uint64_t seed, int steps) {
    Draw draw(seed);
    seed_ = seed;
    fs::create_directories(marks_);
    hot_reload_ = draw.chance(0.5);
    // The default configuration with the keys added, or only the keys.
    from_default_ = draw.chance(0.5);
    save_ = static_cast<Save>(draw.below(3));
    for (std::size_t k = 0; k < keys().size(); ++k)
      if (draw.chance(0.3))
        file_[k] = draw_command(draw);
      else if (from_default_ && keys()[k].default_line)
        file_[k] = Command{};
    write_file("start");
    running_ = file_;
    log_ = dir / "wm.log";
    const char* filter = std::getenv("VELMORA_HOTKEY_LOG");
    wm_ = spawn_logging_wm(log_, filter ? filter : "info");
    ASSERT_TRUE(wm_);
    wait_until_ready(wm_->pid());
    started_ = Clock::now();
    note(fmt::format("start, hot_reload = {}, saved {}, {}{}", hot_reload_, kSaveNames[save_],
                     from_default_ ? "the default configuration and " : "", describe(file_)));
    for (step_ = 1; step_ <= steps && !HasFailure(); ++step_) take_step(draw);
    if (std::getenv("VELMORA_HOTKEY_TRACE"))
      for (const std::string& s : steps_) std::printf("%s\n", s.c_str());
    wm_->stop();
  }

 private:
  Command draw_command(Draw& draw) {
    if (draw.chance(0.5)) return Command{draw.between(1, 3), 0};
    return Command{0, ++versions_};
  }

  void take_step(Draw& draw) {
    const std::size_t roll = draw.below(100);
    if (roll < 30) {
      const std::size_t k = draw.below(keys().size());
      auto bound = file_.find(k);
      std::string what;
      if (bound == file_.end()) {
        file_[k] = draw_command(draw);
        what = "add";
      } else if (draw.chance(0.4)) {
        file_.erase(bound);
        what = "remove";
      } else {
        // Sometimes back to the default configuration's command.
        const bool back = from_default_ && keys()[k].default_line && bound->second != Command{} && draw.chance(0.3);
        bound->second = back ? Command{} : draw_command(draw);
        what = "rebind";
      }
      write_file(fmt::format("edit: {} {}", what, keys()[k].text));
    } else if (roll < 42) {
      if (draw.chance(0.5))
        fps_ = draw.pick(std::vector<int>{30, 60, 100, 120, 144, 240});
      else
        gap_ = draw.between(0, 12);
      write_file(fmt::format("edit: animation_fps {}, outer gaps {}", fps_, gap_));
    } else if (roll < 52) {
      reload();
    } else if (roll < 60) {
      if (draw.chance(0.5))
        set_fps(draw.pick(std::vector<int>{30, 60, 90, 100}));
      else
        set_bindings(draw);
    } else if (roll < 72) {
      const int ms = draw.between(0, 1500);
      note(fmt::format("pause {} ms", ms));
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    } else {
      // Mostly keys that are bound somewhere, now or before.
      std::size_t k = draw.below(keys().size());
      if (draw.chance(0.6) && !running_.empty()) {
        auto it = running_.begin();
        std::advance(it, static_cast<long>(draw.below(running_.size())));
        k = it->first;
      }
      press(k);
    }
  }

  // config.toml as the model has it, renamed over the old one as an editor saves.
  void write_file(const std::string& what) {
    std::string bindings;
    for (const auto& [k, c] : file_) bindings += fmt::format("\"{}\" = {}\n", keys()[k].text, toml_of(k, c));
    const std::string gaps = fmt::format("top = {0}\nleft = {0}\nbottom = {0}\nright = {0}\n", gap_);
    std::string text;
    if (from_default_) {
      text = default_config_with("hot_reload = true", fmt::format("hot_reload = {}", hot_reload_));
      text = replaced(text, "animation_fps = 100.0", fmt::format("animation_fps = {}.0", fps_));
      text = replaced(text, "top = 0\nleft = 0\nbottom = 0\nright = 0\n", gaps);
      for (const Key& key : keys())
        if (key.default_line) text = replaced(text, key.default_line, "");
      text = replaced(text, "\n[keys]\n", "\n[keys]\n" + bindings);
    } else {
      text = fmt::format("[settings]\nhot_reload = {}\nanimation_fps = {}.0\n\n[settings.layout.gaps.outer]\n{}\n[keys]\n{}",
                         hot_reload_, fps_, gaps, bindings);
    }
    save(text);
    last_write_ = Clock::now();
    // Once the watcher has taken the file in, its bindings are the ones that run.
    running_ = file_;
    if (wm_) note(fmt::format("{} -> {}", what, describe(file_)));
  }

  std::string mark(std::size_t k, int version) const { return (marks_ / fmt::format("{}.{}", keys()[k].name, version)).string(); }

  // config.toml written as the drawn editor saves it.
  void save(const std::string& text) const {
    const fs::path config = home / ".config" / "quarn" / "config.toml";
    switch (save_) {
      case kRenamed: write_wm_config(home, text); break;
      case kInPlace:
        fs::create_directories(config.parent_path());
        std::ofstream(config) << text;
        break;
      case kThroughLink: {
        const fs::path target = home / "dotfiles" / "config.toml";
        fs::create_directories(target.parent_path());
        std::ofstream(target.string() + ".new") << text;
        fs::rename(target.string() + ".new", target);
        if (!fs::is_symlink(config)) {
          fs::create_directories(config.parent_path());
          fs::create_symlink(target, config);
        }
        break;
      }
    }
  }

  static std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  }

  // The binding's command after `"<key text>" = ` in config.toml.
  std::string toml_of(std::size_t k, const Command& c) const {
    if (c.workspace) return fmt::format("{{ switch_to_workspace = {} }}", c.workspace);
    if (c.version) return fmt::format("{{ exec = [\"/bin/sh\", \"-c\", \"touch {}\"] }}", mark(k, c.version));
    const std::string line = keys()[k].default_line;
    return line.substr(line.find(" = ") + 3, line.size() - line.find(" = ") - 4);
  }
  std::string json_of(std::size_t k, const Command& c) const {
    if (c.workspace) return fmt::format(R"({{"switch_to_workspace":{}}})", c.workspace);
    if (c.version) return fmt::format(R"({{"exec":["/bin/sh","-c","touch {}"]}})", mark(k, c.version));
    return keys()[k].default_json;
  }

  void reload() {
    note("config reload");
    const velmora::Output out = cli({"execute", "config", "reload"});
    EXPECT_EQ(out.status.code, 0) << failure("config reload fails: " + out.stderr_text);
    EXPECT_NE(out.stdout_text.find("Config applied successfully"), std::string::npos)
        << failure("config reload answers: " + out.stdout_text);
    running_ = file_;
  }

  void set_fps(int fps) {
    note(fmt::format("config set settings.animation_fps {}", fps));
    const velmora::Output out = cli({"execute", "config", "set", "settings.animation_fps", std::to_string(fps)});
    EXPECT_EQ(out.status.code, 0) << failure("config set fails: " + out.stderr_text);
  }

  // The running bindings replaced from quarn-cli. An edit the watcher has
  // not taken in yet would bring the file's back, so the edits settle first.
  void set_bindings(Draw& draw) {
    settle(1200ms);
    Bindings drawn;
    for (std::size_t k = 0; k < keys().size(); ++k)
      if (draw.chance(0.4)) drawn[k] = draw_command(draw);
    std::string specs;
    for (const auto& [k, c] : drawn)
      specs += fmt::format("{}[\"{}\",{}]", specs.empty() ? "" : ",", keys()[k].text, json_of(k, c));
    note("config set binding_mode_specs " + describe(drawn));
    const velmora::Output out =
        cli({"execute", "config", "set", "binding_mode_specs", fmt::format(R"([["default",[{}]]])", specs)});
    EXPECT_EQ(out.status.code, 0) << failure("config set fails: " + out.stderr_text);
    running_ = drawn;
  }

  // The last edit had `quiet` to be noticed (the watcher's quiet period is
  // 250 ms), and the stored bindings are the model's.
  void settle(std::chrono::milliseconds quiet_for) {
    const auto quiet = last_write_ + quiet_for;
    if (Clock::now() < quiet) std::this_thread::sleep_for(quiet - Clock::now());
    EXPECT_TRUE(eventually([&] { return stored_is(running_); }, 20s))
        << failure(fmt::format("the stored bindings are not {}:\n{}", describe(running_),
                               cli({"execute", "config", "get"}).stdout_text));
  }

  // Whether `config get` lists exactly the bindings `b` of the keys drawn
  // from, by their hotkey texts and commands, whatever the order.
  bool stored_is(const Bindings& b) const {
    auto doc = json::parse(cli({"execute", "config", "get"}).stdout_text);
    if (!doc || !doc->is_object() || !doc->find("binding_mode_specs")) return false;
    const json::Value& modes = *doc->find("binding_mode_specs");
    if (!modes.is_array() || modes.as_array().empty()) return false;
    const json::Value& mode = modes.as_array().front();
    if (!mode.is_array() || mode.as_array().size() != 2 || !mode.as_array()[1].is_array()) return false;
    std::map<std::string, std::string> listed, wanted;
    for (const json::Value& spec : mode.as_array()[1].as_array()) {
      if (!spec.is_array() || spec.as_array().size() != 2 || !spec.as_array()[0].is_string()) return false;
      const std::string& text = spec.as_array()[0].as_string();
      if (std::any_of(keys().begin(), keys().end(), [&](const Key& key) { return text == key.text; }))
        listed[text] = json::write(spec.as_array()[1]);
    }
    for (const auto& [k, c] : b) {
      auto v = json::parse(json_of(k, c));
      wanted[keys()[k].text] = v ? json::write(*v) : "";
    }
    return listed == wanted;
  }

  int active_workspace() const {
    auto list = json::parse(cli({"query", "workspaces"}).stdout_text);
    if (list && list->is_array())
      for (const json::Value& w : list->as_array())
        if (w.find("is_active") && w.find("is_active")->as_bool()) return int(num(*w.find("index")));
    return -1;
  }

  // A press of key `k`: with its binding stored, the key is taken and its
  // command runs; unbound, it goes through. The live keys follow the stored
  // ones a moment later, so a press that finds the keys of before is tried
  // again for two seconds.
  void press(std::size_t k) {
    const Key& key = keys()[k];
    settle(600ms);
    if (HasFailure()) return;
    auto bound = running_.find(k);
    const std::optional<Command> command =
        bound == running_.end() ? std::nullopt : std::optional<Command>(bound->second);
    if (command && command->workspace) {
      if (active_workspace() != 0) {
        EXPECT_EQ(cli({"execute", "workspace", "switch", "0"}).status.code, 0) << failure("workspace switch 0 fails");
        EXPECT_TRUE(eventually([&] { return active_workspace() == 0; }, 10s)) << failure("workspace 0 is not shown");
      }
    }
    for (const fs::directory_entry& e : fs::directory_iterator(marks_)) fs::remove(e.path());
    const std::string wanted = command ? "dropped" : "delivered";
    std::string fate;
    int tries = 0;
    for (const auto until = Clock::now() + 2s; tries == 0 || (fate != wanted && Clock::now() < until); ++tries) {
      if (tries) std::this_thread::sleep_for(250ms);
      const json::Value answer = type_chord(socket_of(wm_->pid()), key.modifiers, key.code);
      fate = answer.find("fate") ? answer.find("fate")->as_string() : json::write(answer);
    }
    note(fmt::format("press {} ({}): {}{}", key.text,
                     command ? describe(Bindings{{k, *command}}) : std::string("unbound"), fate,
                     tries > 1 ? fmt::format(" after {} tries", tries) : std::string()));
    EXPECT_EQ(fate, wanted) << failure(fmt::format("{} is {}, the stored bindings {}", key.text,
                                                   fate == "dropped" ? "taken" : "passed through",
                                                   describe(running_)));
    if (!command || fate != wanted) return;
    if (!command->workspace && !command->version) return;
    if (command->workspace) {
      int now = -1;
      EXPECT_TRUE(eventually([&] { return (now = active_workspace()) == command->workspace; }, 5s))
          << failure(fmt::format("{} was taken, yet workspace {} is shown, not {}", key.text, now, command->workspace));
    } else {
      EXPECT_TRUE(eventually([&] { return fs::exists(mark(k, command->version)); }, 5s))
          << failure(fmt::format("{} was taken, yet its program did not run; marks: {}", key.text, marks_left()));
    }
  }

  std::string marks_left() const {
    std::string t;
    for (const fs::directory_entry& e : fs::directory_iterator(marks_)) t += e.path().filename().string() + " ";
    return t.empty() ? "none" : t;
  }

  void note(const std::string& what) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_).count();
    steps_.push_back(fmt::format("{:>3} {:>6} ms  {}", step_, ms, what));
  }

  // What a failure prints: how to replay it, the steps and the end of the
  // window manager's log.
  std::string failure(const std::string& what) const {
    std::string t = fmt::format("{}\nreplay: VELMORA_HOTKEY_SEED={} VELMORA_HOTKEY_STEPS={}\nsteps:\n", what, seed_, step_);
    for (const std::string& s : steps_) t += "  " + s + "\n";
    // Each event's line carries the whole configuration it hands on: cut
    // long lines, so that the log's end shows more than one of them.
    std::string log;
    std::istringstream lines(wm_e2e::read_file(log_));
    for (std::string line; std::getline(lines, line);)
      log += (line.size() > 300 ? line.substr(0, 300) + " ..." : line) + "\n";
    if (log.size() > 6000 && !std::getenv("VELMORA_HOTKEY_LOG")) log = "..." + log.substr(log.size() - 6000);
    return t + "VelmoraWM's log:\n" + log;
  }

  std::uint64_t seed_ = 0;
  bool hot_reload_ = true, from_default_ = false;
  // How an editor saves: a new file renamed over the old one, the file
  // written in place, or a new file renamed over the one a link in the
  // configuration folder points to.
  enum Save { kRenamed, kInPlace, kThroughLink } save_ = kRenamed;
  static constexpr const char* kSaveNames[] = {"by rename", "in place", "through a link"};
  int fps_ = 100, gap_ = 0, versions_ = 0, step_ = 0;
  Bindings file_;     // config.toml's bindings
  Bindings running_;  // the bindings that run once the last edit settles
  fs::path marks_ = dir / "marks", log_;
  Clock::time_point started_ = Clock::now(), last_write_ = Clock::now();
  std::vector<std::string> steps_;
  std::optional<velmora::Child> wm_;
};

// Fixed seeds of the bounded run, between them hot reloading on and off,
// each way of saving and the default configuration.
struct Case {
  const char* name;
  std::uint64_t seed;
  int steps;
};
const Case kSeeds[] = {{"OffRenamed", 2, 20},
                       {"OnThroughALink", 5, 20},
                       {"OffTheDefaultConfiguration", 6, 20},
                       {"OnTheDefaultConfiguration", 7, 20},
                       {"OffInPlace", 8, 20}};
void PrintTo(const Case& c, std::ostream* os) { *os << "seed " << c.seed << ", " << c.steps << " steps"; }

class WmHotkeySequenceCase : public WmHotkeySequence, public ::testing::WithParamInterface<Case> {};

TEST_P(WmHotkeySequenceCase, PressesRunTheStoredBindings) { run(GetParam().seed, GetParam().steps); }

INSTANTIATE_TEST_SUITE_P(Seeds, WmHotkeySequenceCase, ::testing::ValuesIn(kSeeds),
                         [](const auto& info) { return std::string(info.param.name); });

// A seed and a number of steps from the environment; skipped without them.
TEST_F(WmHotkeySequence, FreshSeed) {
  const char* seed = std::getenv("VELMORA_HOTKEY_SEED");
  const char* steps = std::getenv("VELMORA_HOTKEY_STEPS");
  if (!seed) GTEST_SKIP() << "VELMORA_HOTKEY_SEED is not set";
  run(std::strtoull(seed, nullptr, 10), steps ? std::atoi(steps) : 40);
}

}  // namespace

}  // namespace wm_hotkey_sequence_test
