// What a binding can ask for besides keys: the input-source switch with its
// checks, named shell commands, applications and AeroSpace.
#include "keyboard_engine.hpp"
#include "velmora/log.hpp"
#include "velmora/process.hpp"

namespace velmora::keyboard {
namespace in = platform::input;

namespace {

constexpr auto kFirstCheck = std::chrono::milliseconds(120);
constexpr auto kFinalCheck = std::chrono::milliseconds(180);

std::optional<in::InputSourceRef> findSource(const std::vector<in::InputSourceRef>& list, const std::string& id) {
  for (const auto& s : list)
    if (in::InputSources::sourceId(s).value_or("") == id) return s;
  return std::nullopt;
}

}  // namespace

std::string InputSourceToggle::target(const std::string& currentID, const std::string& koreanID,
                                      const std::string& englishID) {
  return currentID == koreanID ? englishID : koreanID;
}

std::string InputSourceToggle::basis(const std::string& liveCurrentID, const std::optional<std::string>& pendingTargetID,
                                     double pendingAgeMs, const std::string& observedID) {
  if (pendingTargetID && pendingAgeMs >= 0 && pendingAgeMs < pendingRequestWindowMs && *pendingTargetID != observedID)
    return *pendingTargetID;
  return liveCurrentID;
}

void KeyboardEngine::cancelLanguageVerification() { languageVerification_.reset(); }

void KeyboardEngine::languageFail(const std::string& text) {
  lastLanguageRequestAtNanos_.reset();
  ++languageFailureCount_;
  lastLanguageError_ = text;
  log::error(kLogEngine, "switchLanguage failed #" + std::to_string(languageFailureCount_) + ": " + text);
  setStatus(text);
}

void KeyboardEngine::englishFail(const std::string& text) {
  lastLanguageRequestAtNanos_.reset();
  ++englishFailCount_;
  lastEnglishError_ = text;
  log::error(kLogEngine, "switchToEnglish failed #" + std::to_string(englishFailCount_) + ": " + text);
  setStatus(text);
}

void KeyboardEngine::switchLanguage() {
  if (!config_) return;
  ++languageActionCount_;
  const uint64_t t0 = uptime();
  auto list = p_.sources.list(false);
  auto current = p_.sources.currentKeyboardSource();
  if (!list || !current) return languageFail("Cannot enumerate input sources.");
  languageEnumerateMs_ = double(uptime() - t0) / 1e6;
  const std::string live = in::InputSources::sourceId(*current).value_or("");
  std::string basis = live;
  if (lastLanguageRequestAtNanos_) {
    const double age = (double(uptime()) - double(*lastLanguageRequestAtNanos_)) / 1e6;
    basis = InputSourceToggle::basis(live, lastLanguageTarget_, age, lastLanguageObserved_);
  }
  const std::string target = InputSourceToggle::target(basis, config_->koreanSource, config_->englishSource);
  ++languageRequestGeneration_;
  cancelLanguageVerification();
  lastLanguageTarget_ = target;
  lastLanguageRequestApp_ = foregroundApplication_;
  lastLanguageRequestSecure_ = p_.sources.secureEventInput();
  if (live != config_->koreanSource && live != config_->englishSource)
    log::info(kLogEngine, "switchLanguage: current " + live + " is neither configured source; converging to korean " +
                              config_->koreanSource);
  auto source = findSource(*list, target);
  if (!source) return languageFail("Configured input source is unavailable: " + target + ". Add it in Keyboard settings.");
  const uint64_t t1 = uptime();
  const int32_t result = p_.sources.select(*source);
  languageSelectMs_ = double(uptime() - t1) / 1e6;
  if (result != 0)
    return languageFail("macOS could not select input source: " + target + " (TIS result " + std::to_string(result) +
                        ")");
  ++languageSelectionCount_;
  lastLanguageRequestAtNanos_ = t1;
  log::info(kLogEngine, "switchLanguage selected " + target + " (basis " + basis + ", live " + live + ", TIS result 0)");
  verifyLanguageSelection(target);
}

void KeyboardEngine::switchToEnglish() {
  if (!config_) return;
  ++languageRequestGeneration_;
  cancelLanguageVerification();
  const uint64_t t0 = uptime();
  auto list = p_.sources.list(false);
  auto current = p_.sources.currentKeyboardSource();
  if (!list || !current) return englishFail("Cannot enumerate input sources.");
  languageEnumerateMs_ = double(uptime() - t0) / 1e6;
  const std::string& english = config_->englishSource;
  if (in::InputSources::sourceId(*current).value_or("") == english) {
    log::info(kLogEngine, "switchToEnglish no-op: already " + english);
    return;
  }
  auto source = findSource(*list, english);
  if (!source) {
    if (auto all = p_.sources.list(true)) source = findSource(*all, english);
  }
  if (!source) return englishFail("Configured input source is unavailable: " + english + ". Add it in Keyboard settings.");
  const uint64_t t1 = uptime();
  const int32_t result = p_.sources.select(*source);
  languageSelectMs_ = double(uptime() - t1) / 1e6;
  if (result != 0)
    return englishFail("macOS could not select input source: " + english + " (TIS result " + std::to_string(result) +
                       ")");
  lastLanguageTarget_ = english;
  lastLanguageRequestAtNanos_ = t1;
  log::info(kLogEngine, "switchToEnglish selected " + english + " (TIS result 0)");
  verifyLanguageSelection(english);
}

void KeyboardEngine::verifyLanguageSelection(const std::string& targetID) {
  const int64_t request = languageRequestGeneration_;
  const uint64_t remembered = session_;
  const uint64_t work = nextWork_++;
  languageVerification_ = work;
  later(kFirstCheck, [=](KeyboardEngine& self) {
    if (self.languageVerification_ != work) return;
    if (!self.enabled_ || self.session_ != remembered || self.languageRequestGeneration_ != request) return;
    self.languageVerification_.reset();
    self.lastLanguageObserved_ = currentInputSourceID(self.p_.sources);
    if (self.lastLanguageObserved_ == targetID) {
      ++self.languageConfirmedCount_;
    } else {
      ++self.languageFirstMissCount_;
      self.reselectLanguage(targetID, request, remembered);
    }
    log::info(kLogEngine, "switchLanguage observed target=" + targetID + " current=" + self.lastLanguageObserved_ +
                              " secure=" + (self.p_.sources.secureEventInput() ? "1" : "0"));
  });
}

void KeyboardEngine::reselectLanguage(const std::string& targetID, int64_t request, uint64_t expectedSession) {
  if (currentInputSourceID(p_.sources) == targetID) {
    lastLanguageObserved_ = targetID;
    ++languageConfirmedCount_;
    log::info(kLogEngine, "switchLanguage reselect skipped: landed since first check");
    return;
  }
  auto list = p_.sources.list(false);
  auto source = list ? findSource(*list, targetID) : std::nullopt;
  if (!source) {
    ++languageUnconfirmedCount_;
    log::error(kLogEngine, "switchLanguage reselect cannot enumerate target " + targetID);
    return;
  }
  const uint64_t t1 = uptime();
  const int32_t result = p_.sources.select(*source);
  if (result != 0) {
    log::error(kLogEngine, "switchLanguage reselect failed for " + targetID + " (TIS result " +
                               std::to_string(result) + ")");
  } else {
    ++languageReselectCount_;
    languageSelectMs_ = double(uptime() - t1) / 1e6;
    log::info(kLogEngine, "switchLanguage reselected " + targetID + " (TIS result 0)");
  }
  const uint64_t work = nextWork_++;
  languageVerification_ = work;
  later(kFinalCheck, [=](KeyboardEngine& self) {
    if (self.languageVerification_ != work) return;
    if (!self.enabled_ || self.session_ != expectedSession || self.languageRequestGeneration_ != request) return;
    self.languageVerification_.reset();
    self.lastLanguageObserved_ = currentInputSourceID(self.p_.sources);
    ++(self.lastLanguageObserved_ == targetID ? self.languageConfirmedCount_ : self.languageUnconfirmedCount_);
    log::info(kLogEngine, "switchLanguage final observed target=" + targetID + " current=" +
                              self.lastLanguageObserved_ + " secure=" + (self.p_.sources.secureEventInput() ? "1" : "0"));
  });
}

void KeyboardEngine::actionFailed(std::string text) {
  // The status text is what the settings window and velmora_ui's keyboard
  // screen show; the log keeps it past the next change of state.
  log::error(kLogEngine, "action failed: " + text);
  setStatus(std::move(text));
}

void KeyboardEngine::runCommand(const std::string& name) {
  if (!config_ || config_->commands.empty()) return;
  auto it = config_->commands.find(name);
  if (it == config_->commands.end()) return;
  ++commandRequestCount_;
  std::optional<double> timeout;
  if (auto t = config_->commandTimeouts.find(name); t != config_->commandTimeouts.end()) timeout = t->second;
  std::weak_ptr<KeyboardEngine*> weak = life_;
  const bool started = commandRunner_.start(name, it->second, timeout, [weak, name](const CommandOutcome& outcome) {
    auto life = weak.lock();
    if (!life) return;
    KeyboardEngine& self = **life;
    if (outcome.kind == CommandOutcome::Kind::exited && outcome.status == 0) return;
    ++self.commandFailureCount_;
    switch (outcome.kind) {
      case CommandOutcome::Kind::failed: return self.actionFailed("Command " + name + " failed: " + outcome.message);
      case CommandOutcome::Kind::timedOut:
        return self.actionFailed("Command " + name + " timed out; press the shortcut to retry.");
      case CommandOutcome::Kind::exited:
        return self.actionFailed("Command " + name + " exited with status " + std::to_string(outcome.status));
    }
  });
  ++(started ? commandStartedCount_ : commandBusyCount_);
}

void KeyboardEngine::openApplication(const std::string& bundleId) {
  auto url = p_.workspace.urlForApplication(bundleId);
  if (!url) return actionFailed("Configured app not found: " + bundleId);
  if (auto error = p_.workspace.openApplication(*url, config_ ? config_->launchActivates : false)) actionFailed(*error);
}

void KeyboardEngine::openTerminal() {
  openApplication(config_ ? config_->terminalBundle : Configuration{}.terminalBundle);
}

void KeyboardEngine::runAeroSpace(std::vector<std::string> arguments) {
  if (!config_) return;
  if (arguments.size() == 2 && arguments[0] == "workspace" && (arguments[1] == "prev" || arguments[1] == "next"))
    arguments.insert(arguments.begin() + 1, "--no-stdin");
  if (!arguments.empty() && arguments[0] == "focus" && config_->focusBoundaries) {
    arguments.push_back("--boundaries");
    arguments.push_back(*config_->focusBoundaries);
  }
  const std::string& path = config_->aerospacePath;
  if (!velmora::is_executable_file(path)) return actionFailed("AeroSpace executable not found: " + path);
  SpawnOptions o;
  o.program = path;
  o.args = std::move(arguments);
  o.stdin_mode = o.stdout_mode = o.stderr_mode = Stdio::Null;
  auto child = spawn(o);
  if (!child) return actionFailed("Could not run AeroSpace: " + child.error());
  auto shared = std::make_shared<Child>(std::move(*child));
  auto holder = std::make_shared<std::optional<ProcessWatch>>();
  std::weak_ptr<KeyboardEngine*> weak = life_;
  auto watch = ProcessWatch::start(p_.main, shared->pid(), [weak, shared, holder] {
    auto status = shared->wait();
    holder->reset();  // the loop keeps this handler alive while it runs
    auto life = weak.lock();
    if (!life || !status || status->success()) return;
    const int s = status->signal ? status->signal : status->code;
    (*life)->actionFailed("AeroSpace failed (" + std::to_string(s) + "). Check the configured path and running service.");
  });
  if (watch) *holder = std::move(*watch);
}

}  // namespace velmora::keyboard
