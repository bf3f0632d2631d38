#pragma once
// The media module's slot: its now-playing and volume pods, the song
// collection switch and the callbacks the shell installs.
#include <functional>
#include <memory>

#include "modules/placeholder_module.hpp"
#include "views/module_pod.hpp"

namespace velmora::bar {

class MediaModule : public PlaceholderModule {
 public:
  MediaModule() : PlaceholderModule("media", makeItemPod()), volumePod_(makeItemPod()) {
    volumePod_->setHidden(true);
  }

  std::shared_ptr<ModulePod> pod() const { return std::static_pointer_cast<ModulePod>(view()); }
  const std::shared_ptr<ModulePod>& volumePod() const { return volumePod_; }
  void configureSongCollection(bool on) { songCollection = on; }
  bool isPlaying() const { return false; }
  void setOnActivate(std::function<void(ui::View&)> handler) { onActivate = std::move(handler); }

  bool songCollection = false;
  std::function<void(bool)> onPlaybackChange;
  std::function<void()> onNowPlayingChange;
  std::function<void(ui::View&)> onActivate;

 private:
  std::shared_ptr<ModulePod> volumePod_;
};

}  // namespace velmora::bar
