#pragma once
// The two web wallpapers that ship with velmora_ui, installed into the
// library by writing their fixed manifest and page. An installed demo (or
// anything else under its folder name) is left alone.
#include <filesystem>

#include "velmora/result.hpp"

namespace velmora_ui {

inline constexpr const char* kWebDemoFolder = "mouse-orbit";
inline constexpr const char* kAudioDemoFolder = "audio-spectrum";
inline constexpr const char* kWebDemoInvalidText = "내장 Web 데모 검증에 실패했습니다";
inline constexpr const char* kAudioDemoInvalidText = "내장 오디오 반응 데모 검증에 실패했습니다";

velmora::Status install_web_demo_at(const std::filesystem::path& support_dir);
velmora::Status install_audio_demo_at(const std::filesystem::path& support_dir);
// The same in the support directory.
velmora::Status install_web_demo();
velmora::Status install_audio_demo();

}  // namespace velmora_ui
