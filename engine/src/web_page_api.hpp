#pragma once
// The page API of web wallpapers, engine side: the page script with its two
// parameters, the default property values of a manifest, and the short
// expressions the engine evaluates in a page. Each expression tests for its
// target first, so a page that replaced window.velmora gets no error.
#include <string>
#include <string_view>

#include "velmora/json.hpp"

namespace velmora::engine {

// The script text for one page load: the page API with the package's power
// policy and the frame rate the page starts at.
std::string makeWebBridgeUserScript(std::string_view powerPolicy, int initialRate);

// A manifest's property values: each property's `value` when it is described
// by an object holding one, else the entry itself.
json::Object defaultProperties(const json::Object& manifest);

namespace page_expression {

inline constexpr const char* kPropertiesBefore =
    "window.velmora && window.velmora._applyProperties && window.velmora._applyProperties(";
inline constexpr const char* kGeneralBefore =
    "window.velmora && window.velmora._applyGeneral && window.velmora._applyGeneral(";
inline constexpr const char* kAudioMuteBefore =
    "window.velmora && window.velmora._setAudioMuted && window.velmora._setAudioMuted(";
inline constexpr const char* kPauseBefore = "window.velmora && window.velmora._setPaused && window.velmora._setPaused(";
inline constexpr const char* kFrameRateBefore =
    "window.velmora && window.velmora.setFrameRate && window.velmora.setFrameRate(";
inline constexpr const char* kHookBefore = "window.velmora && typeof window.velmora.";
inline constexpr const char* kHookMiddle = " === 'function' ? window.velmora.";
inline constexpr const char* kHookAfter = "() : undefined";
inline constexpr const char* kCursorBefore =
    "window.velmora && typeof window.velmora.cursor === 'function' ? window.velmora.cursor(";
inline constexpr const char* kCursorAfter = ") : undefined";
inline constexpr const char* kSpectrumBefore =
    "window.velmora && window.velmora._dispatchAudio && window.velmora._dispatchAudio(";
inline constexpr const char* kMediaBefore = "window.velmora && window.velmora.";
inline constexpr const char* kMediaMiddle = " && window.velmora.";
inline constexpr const char* kCallAfter = ")";

std::string properties(std::string_view json);
std::string general(std::string_view json);
// The volume written with three decimals, clamped to 0…1.
std::string audioMute(bool muted, double volume);
std::string pause(bool paused);
std::string frameRate(int rate);
// hook: "pause" or "resume".
std::string hook(std::string_view name);
std::string cursor(double x, double y);
std::string spectrum(std::string_view jsonArray);
// function: one of the _dispatchMedia… names.
std::string media(std::string_view function, std::string_view jsonObject);

}  // namespace page_expression

}  // namespace velmora::engine
