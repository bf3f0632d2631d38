#include "display_assignment.hpp"

#include <cctype>

#include "package_checks.hpp"

namespace velmora::engine {
namespace {

std::optional<std::string> normalizedOverride(const std::optional<std::string>& g) {
  if (!g) return std::nullopt;
  return normalizeGravity(g);
}

ResolvedDisplayTarget contractTarget(const ActiveContract& c, const ScreenEntry& s, int index) {
  ResolvedDisplayTarget t;
  t.displayID = s.displayID;
  t.frame = s.frame;
  t.screenIndex = index;
  t.active = c.active;
  t.gravityOverride = normalizedOverride(c.gravity);
  t.playbackRate = c.playbackRate;
  t.fpsLimit = c.fpsLimit;
  t.properties = c.properties;
  t.receivesAudio = index == 0;
  return t;
}

}  // namespace

std::string displayIdentifier(Desktop& desktop, const Screen& screen) {
  if (!screen.number) return kUnknownDisplay;
  if (auto uuid = desktop.displayUuid(*screen.number); uuid && !uuid->empty()) {
    std::string upper = *uuid;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
  }
  return std::to_string(*screen.number);
}

std::vector<ResolvedDisplayTarget> DisplayAssignmentResolver::resolve(const ActiveContract& c,
                                                                      const std::vector<ScreenEntry>& screens) {
  std::vector<ResolvedDisplayTarget> out;
  if (screens.empty()) return out;
  switch (c.displayMode) {
    case DisplayMode::clone:
      for (size_t i = 0; i < screens.size(); ++i) out.push_back(contractTarget(c, screens[i], static_cast<int>(i)));
      break;
    case DisplayMode::perDisplay:
      for (size_t i = 0; i < screens.size(); ++i) {
        ResolvedDisplayTarget t = contractTarget(c, screens[i], static_cast<int>(i));
        auto it = c.displays.find(screens[i].displayID);
        if (it != c.displays.end()) {
          const DisplaySlotContract& e = it->second;
          t.active = e.active;
          t.gravityOverride = normalizedOverride(e.gravity ? e.gravity : c.gravity);
          t.volumeOverride = e.volume;
          if (e.playbackRate) t.playbackRate = *e.playbackRate;
          if (e.fpsLimit) t.fpsLimit = *e.fpsLimit;
          for (const auto& m : e.properties) t.properties.set(m.key, m.value);
          t.receivesAudio = true;
        }
        out.push_back(std::move(t));
      }
      break;
    case DisplayMode::span: {
      ResolvedDisplayTarget t = contractTarget(c, screens.front(), 0);
      for (size_t i = 1; i < screens.size(); ++i) t.frame = t.frame.united(screens[i].frame);
      t.receivesAudio = true;
      out.push_back(std::move(t));
      break;
    }
  }
  return out;
}

}  // namespace velmora::engine
