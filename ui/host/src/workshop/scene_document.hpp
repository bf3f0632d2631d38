#pragma once
// The document a converted scene package carries for its page: the scene's
// settings, its drawable objects (images, particle systems, texts), its
// sounds and the user-property schema. Written once per import as the script
// velmora-scene.js, which sets window.__VELMORA_SCENE__ before the page runs.
#include <optional>
#include <string>
#include <vector>

#include "velmora/json.hpp"
#include "workshop/scene_assets.hpp"
#include "workshop/workshop_scene_runtime.hpp"

namespace velmora_ui {

inline constexpr const char* kSceneScriptName = "velmora-scene.js";
inline constexpr const char* kSceneScriptPrefix = "window.__VELMORA_SCENE__ = ";

struct SceneEffect {
  std::string name;
  bool visible = true;
  std::optional<PropBind> visibleBind;
  double speed = 1;
  std::optional<PropBind> speedBind;
  double strength = 1;
  std::optional<PropBind> strengthBind;
};

struct ParticleConfig {
  uint64_t maxCount = 150;
  double startTime = 1.5;
  velmora::json::Value emitters = velmora::json::Array{};
  velmora::json::Value initializers = velmora::json::Array{};
  velmora::json::Value operators = velmora::json::Array{};
  double defaultSize = 18;
  Rgb defaultColor{255, 255, 255};
  bool audioReactive = false;
};

struct SceneObject {
  enum class Kind { Image, Particle, Text };
  Kind kind = Kind::Image;
  // The full-scene background made from the archive's first texture: it
  // carries no Bind keys.
  bool background = false;

  std::string name;
  bool visible = true;
  std::optional<PropBind> visibleBind;
  Vec3 origin{0, 0, 0};
  Vec3 size{0, 0, 0};  // images only
  Vec3 scale{1, 1, 1};
  Vec3 angles{0, 0, 0};
  Vec3 parallaxDepth{0, 0, 0};
  double alpha = 1;
  std::optional<PropBind> alphaBind;
  Rgb color{255, 255, 255};
  std::optional<PropBind> colorBind;
  std::string blendMode = "normal";
  std::optional<RuntimeTextureRef> texture;  // images and particles

  // Images.
  std::optional<PropBind> textureBind;
  std::vector<SceneEffect> effects;
  // Particles.
  ParticleConfig particleConfig;
  // Texts.
  std::string text;
  std::optional<PropBind> textBind;
  double pointsize = 36;
  std::string horizontalalign = "center";
};

struct SceneSound {
  std::string src;
  double volume = 1;
  bool loop = true;
  std::optional<PropBind> visibleBind;
};

struct SceneDocument {
  Rgb clearColor{0, 0, 0};
  double orthoWidth = 1920, orthoHeight = 1080;
  double parallaxAmount = 0.08;
  bool audioReactive = false;
  bool mediaReactive = false;
  velmora::json::Object properties;
  std::vector<SceneObject> objects;
  std::vector<SceneSound> sounds;
};

velmora::json::Value scene_effect_json(const SceneEffect& effect);
velmora::json::Value particle_config_json(const ParticleConfig& config);
velmora::json::Value scene_object_json(const SceneObject& object);
velmora::json::Value scene_sound_json(const SceneSound& sound);
velmora::json::Value scene_document_json(const SceneDocument& document);

// "window.__VELMORA_SCENE__ = " + compact JSON + ";\n".
std::string scene_script_text(const SceneDocument& document);

}  // namespace velmora_ui
