#pragma once
// Turning one video file into a selected wallpaper: a new video package in
// the library (WebM and Matroska converted to MP4 with ffmpeg), its preview,
// then the active selection. Also the ffmpeg lookup and conversion.
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "velmora/result.hpp"

namespace velmora_ui {

namespace workshop {

inline constexpr const char* kFfmpegMissing = "WebM/MKV 영상 변환을 위해 ffmpeg가 필요합니다 (/opt/homebrew/bin/ffmpeg 등)";
inline constexpr const char* kFfmpegStartFormat = "ffmpeg 실행 실패: {}";
inline constexpr const char* kTranscodeFailedFormat = "영상 변환 실패: {}";
inline constexpr const char* kTranscodeFailedEmpty = "ffmpeg 변환 오류";
inline constexpr const char* kTranscodeStalledFormat = "ffmpeg가 {}초 동안 진행하지 않아 변환을 중단했습니다";
// A conversion whose standard error shows no new frame= or time= progress
// for this long is stopped; there is no limit on its whole length.
inline constexpr std::chrono::seconds kTranscodeStall{120};

// Where ffmpeg is looked for: fixed paths first, then each folder of a PATH
// text. Tests give their own.
struct FfmpegSearch {
  std::vector<std::filesystem::path> fixed;
  std::optional<std::string> path_var;
  // /opt/homebrew/bin, /usr/local/bin, /usr/bin, then $PATH.
  static FfmpegSearch standard();
};

// The first candidate that is a regular file (links followed).
std::optional<std::filesystem::path> find_ffmpeg(const FfmpegSearch& search = FfmpegSearch::standard());
// A failed or stopped conversion leaves no output file behind.
velmora::Status transcode_video_to_mp4(const std::filesystem::path& source, const std::filesystem::path& destination,
                                       const FfmpegSearch& search = FfmpegSearch::standard(),
                                       std::chrono::nanoseconds stall = kTranscodeStall);

}  // namespace workshop

inline constexpr const char* kVideoWrongKindText = "MP4, M4V, MOV, WebM 또는 MKV 영상 파일을 선택하세요";
inline constexpr const char* kVideoInvalidText = "영상 패키지 검증에 실패했습니다";
inline constexpr const char* kVideoFilterName = "Video";
inline constexpr const char* kNotAVideoText = "재생할 수 있는 영상 파일이 아닙니다 (영상 스트림을 열 수 없습니다)";
// The video kinds imported and offered, as lower-case extensions.
inline constexpr std::array<const char*, 5> kVideoExtensions = {"mp4", "m4v", "mov", "webm", "mkv"};

// The file's extension in lower case when it is one of kVideoExtensions.
std::optional<std::string> video_extension(const std::filesystem::path& video);

// Whether the file holds a video the engine can play, read with the same
// media library: a container that opens with a video stream it decodes.
// Anything else fails with kNotAVideoText.
velmora::Status check_playable_video(const std::filesystem::path& video);

// wall.json of a video package made here, pretty-printed: looping, silent,
// covering; the preview name and the source only when given.
std::string video_manifest_text(const std::string& id, const std::string& title, const std::string& entry,
                                const std::optional<std::string>& preview = std::nullopt,
                                const std::optional<std::string>& source = std::nullopt);

// The new package's id; the package is selected as the active wallpaper.
velmora::Result<std::string> import_video_at(const std::filesystem::path& video,
                                             const std::filesystem::path& support_dir,
                                             const workshop::FfmpegSearch& search = workshop::FfmpegSearch::standard());

}  // namespace velmora_ui
