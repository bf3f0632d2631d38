#include "workshop/scene_conversion.hpp"

#include <unistd.h>

#include <memory>
#include <string>
#include <system_error>

#include "library/manifest.hpp"
#include "library/package_files.hpp"
#include "velmora/os_error.hpp"
#include "workshop/scene_document.hpp"
#include "workshop/scene_page.hpp"
#include "workshop/workshop_items.hpp"
#include "workshop/workshop_pkg.hpp"
#include "workshop/workshop_scene_runtime.hpp"

namespace velmora_ui {

namespace fs = std::filesystem;
namespace json = velmora::json;

namespace {

constexpr std::string_view kSoundExtensions[] = {"mp3", "ogg", "wav", "m4a", "flac"};
constexpr std::string_view kPreviewExtensions[] = {"png", "jpg", "gif", "jpeg", "webp"};

const std::string* string_of(const json::Value* v) { return v && v->is_string() ? &v->as_string() : nullptr; }

double number_or(const json::Value* v, double fallback) { return v && v->is_number() ? v->as_double() : fallback; }

// A boolean as itself, an object by its boolean `value`; true otherwise.
bool visibility_of(const json::Value* v) {
  if (v && v->is_bool()) return v->as_bool();
  if (v && v->is_object()) {
    const json::Value* value = v->find("value");
    if (value && value->is_bool()) return value->as_bool();
  }
  return true;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (std::string_view p : parts)
    if (text.find(p) != std::string_view::npos) return true;
  return false;
}

using workshop::extension_of;

bool one_of(std::string_view text, std::span<const std::string_view> list) {
  for (std::string_view s : list)
    if (s == text) return true;
  return false;
}

// The first entry of a material's `passes`, when it is there.
const json::Value* first_pass(const std::optional<json::Value>& material) {
  if (!material) return nullptr;
  const json::Value* passes = material->find("passes");
  if (!passes || !passes->is_array() || passes->as_array().empty()) return nullptr;
  return &passes->as_array().front();
}

velmora::Status write_text(const fs::path& path, std::string_view text) {
  return write_whole_file(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

class SceneConverter {
 public:
  SceneConverter(const VirtualAssetStore& store, AssetRegistry& registry) : store_(store), registry_(registry) {}

  SceneDocument document;

  void read_settings(const json::Value& scene) {
    const json::Value* general = scene.find("general");
    if (!general || !general->is_object()) return;
    if (auto c = extract_color_rgb(general->find("clearcolor"))) document.clearColor = *c;
    if (const json::Value* ortho = general->find("orthogonalprojection"); ortho && ortho->is_object()) {
      document.orthoWidth = number_or(ortho->find("width"), 1920);
      document.orthoHeight = number_or(ortho->find("height"), 1080);
    }
    const json::Value* parallax = general->find("cameraparallax");
    document.parallaxAmount =
        parallax && parallax->is_bool() && !parallax->as_bool() ? 0.0 : number_or(general->find("cameraparallaxamount"), 0.08);
  }

  void read_object(const json::Value& source) {
    const json::Value* sound = source.find("sound");
    const std::string* particle = string_of(source.find("particle"));
    const std::string* image = string_of(source.find("image"));
    if (sound && sound->is_array())
      read_sound(source, sound->as_array());
    else if (particle)
      read_particle(source, *particle);
    else if (source.find("text"))
      read_text(source);
    else if (image)
      read_image(source, *image);
  }

  void add_background() {
    for (const SceneObject& o : document.objects)
      if (o.texture) return;
    const PkgArchive* archive = store_.archive();
    if (!archive) return;
    for (const auto& [path, bytes] : archive->entries) {
      if (!ascii_lower(path).ends_with(".tex")) continue;
      auto texture = registry_.resolve_texture(path);
      if (!texture) continue;
      SceneObject o;
      o.kind = SceneObject::Kind::Image;
      o.background = true;
      o.name = path;
      o.origin = {document.orthoWidth / 2, document.orthoHeight / 2, 0};
      o.size = {document.orthoWidth, document.orthoHeight, 0};
      o.texture = std::move(texture);
      document.objects.push_back(std::move(o));
      return;
    }
  }

 private:
  SceneObject shared_readings(const json::Value& source, SceneObject::Kind kind, const char* default_name) {
    SceneObject o;
    o.kind = kind;
    const std::string* name = string_of(source.find("name"));
    o.name = name ? *name : default_name;
    const json::Value* visible = source.find("visible");
    o.visible = visibility_of(visible);
    o.visibleBind = extract_bind(visible);
    o.origin = extract_vec(source.find("origin"), {document.orthoWidth / 2, document.orthoHeight / 2, 0});
    o.scale = extract_vec(source.find("scale"), {1, 1, 1});
    o.angles = extract_vec(source.find("angles"), {0, 0, 0});
    o.parallaxDepth = extract_vec(source.find("parallaxDepth"), {0, 0, 0});
    std::tie(o.alpha, o.alphaBind) = extract_f64_or_bind(source.find("alpha"));
    const json::Value* color = source.find("color");
    o.color = extract_color_rgb(color).value_or(Rgb{255, 255, 255});
    o.colorBind = extract_bind(color);
    return o;
  }

  void read_sound(const json::Value& source, const json::Array& files) {
    SceneSound base;
    base.volume = extract_f64_or_bind(source.find("volume")).first;
    const std::string* mode = string_of(source.find("playbackmode"));
    base.loop = !mode || *mode == "loop";
    base.visibleBind = extract_bind(source.find("visible"));
    for (const json::Value& file : files) {
      if (!file.is_string()) continue;
      auto path = sanitize_pkg_path(file.as_string());
      if (!path) continue;
      auto bytes = store_.read(*path);
      if (!bytes || !registry_.fits(bytes->size())) continue;
      auto ext = extension_of(*path);
      const std::string extension = ext ? ascii_lower(*ext) : "mp3";
      if (!one_of(extension, kSoundExtensions)) continue;
      registry_.total_bytes += bytes->size();
      const std::string name = sanitize_asset_filename(*path, extension, registry_.used_names);
      if (!write_whole_file(registry_.assets_dir / name, bytes->span())) continue;
      SceneSound s = base;
      s.src = "assets/" + name;
      document.sounds.push_back(std::move(s));
    }
  }

  void read_particle(const json::Value& source, const std::string& path) {
    auto definition = store_.read_json(path);
    if (!definition) return;
    SceneObject o = shared_readings(source, SceneObject::Kind::Particle, "particle");
    o.blendMode = "additive";
    if (const std::string* material_path = string_of(definition->find("material"))) {
      auto material = store_.read_json(*material_path);
      if (const json::Value* pass = first_pass(material)) {
        if (const std::string* blending = string_of(pass->find("blending"))) o.blendMode = *blending;
        if (const json::Value* textures = pass->find("textures"); textures && textures->is_array()) {
          for (const json::Value& t : textures->as_array()) {
            if (!t.is_string()) continue;
            if ((o.texture = registry_.resolve_texture(t.as_string()))) break;
          }
        }
      }
    }
    ParticleConfig& c = o.particleConfig;
    uint64_t max_count = 0;
    const json::Value* max = definition->find("maxcount");
    c.maxCount = max && max->get_u64(&max_count) ? max_count : 150;
    c.startTime = number_or(definition->find("starttime"), 1.5);
    if (const json::Value* v = definition->find("emitter")) c.emitters = *v;
    if (const json::Value* v = definition->find("initializer")) c.initializers = *v;
    if (const json::Value* v = definition->find("operator")) c.operators = *v;
    c.defaultColor = o.color;
    c.audioReactive = ascii_lower(json::write(*definition)).find("audio") != std::string::npos;
    if (c.audioReactive) document.audioReactive = true;
    document.objects.push_back(std::move(o));
  }

  void read_text(const json::Value& source) {
    SceneObject o = shared_readings(source, SceneObject::Kind::Text, "text");
    const json::Value* text = source.find("text");
    if (const std::string* s = string_of(text))
      o.text = *s;
    else if (text && text->is_object())
      if (const std::string* v = string_of(text->find("value"))) o.text = *v;
    if (ascii_lower(o.text).find("{media:") != std::string::npos) document.mediaReactive = true;
    o.textBind = extract_bind(text);
    o.pointsize = number_or(source.find("pointsize"), 36);
    if (const std::string* align = string_of(source.find("horizontalalign"))) o.horizontalalign = *align;
    o.blendMode = "normal";
    document.objects.push_back(std::move(o));
  }

  void read_image(const json::Value& source, const std::string& model_path) {
    SceneObject o = shared_readings(source, SceneObject::Kind::Image, "layer");
    auto model = store_.read_json(model_path);
    if (const json::Value* size = source.find("size"))
      o.size = extract_vec(size, {0, 0, 0});
    else if (model)
      o.size = {number_or(model->find("width"), 0), number_or(model->find("height"), 0), 0};
    const std::string* material_path = model ? string_of(model->find("material")) : nullptr;
    if (material_path && !material_path->empty()) {
      auto material = store_.read_json(*material_path);
      if (const json::Value* pass = first_pass(material)) {
        if (const std::string* blending = string_of(pass->find("blending"))) o.blendMode = *blending;
        if (const json::Value* textures = pass->find("textures"); textures && textures->is_array()) {
          for (const json::Value& t : textures->as_array()) {
            if (t.is_string()) {
              if ((o.texture = registry_.resolve_texture(t.as_string()))) break;
            } else if (auto bind = extract_bind(&t)) {
              o.textureBind = std::move(bind);
            }
          }
        }
      }
    }
    if (const json::Value* effects = source.find("effects"); effects && effects->is_array())
      for (const json::Value& e : effects->as_array())
        if (e.is_object()) o.effects.push_back(read_effect(e));
    document.objects.push_back(std::move(o));
  }

  SceneEffect read_effect(const json::Value& entry) {
    SceneEffect e;
    const std::string* file = string_of(entry.find("file"));
    if (const std::string* name = string_of(entry.find("name"))) {
      e.name = *name;
    } else if (file && !file->empty()) {
      auto effect_file = store_.read_json(*file);
      const std::string* file_name = effect_file ? string_of(effect_file->find("name")) : nullptr;
      e.name = file_name ? *file_name : *file;
    }
    if (ascii_lower(e.name).find("audio") != std::string::npos) document.audioReactive = true;
    const json::Value* visible = entry.find("visible");
    e.visible = visibility_of(visible);
    e.visibleBind = extract_bind(visible);
    const json::Value* passes = entry.find("passes");
    if (!passes || !passes->is_array()) return e;
    for (const json::Value& pass : passes->as_array()) {
      const json::Value* values = pass.find("constantshadervalues");
      if (!values || !values->is_object()) continue;
      for (const json::Member& m : values->as_object()) {
        const std::string key = unicode_lower(m.key);
        if (contains_any(key, {"speed", "rate"}))
          std::tie(e.speed, e.speedBind) = extract_f64_or_bind(&m.value);
        else if (contains_any(key, {"strength", "scale", "amount"}))
          std::tie(e.strength, e.strengthBind) = extract_f64_or_bind(&m.value);
      }
    }
    return e;
  }

  const VirtualAssetStore& store_;
  AssetRegistry& registry_;
};

// The item's own preview, else the largest extracted PNG; its file name.
velmora::Result<std::optional<std::string>> write_preview(const std::optional<fs::path>& root,
                                                          const json::Value& project, const AssetRegistry& registry,
                                                          const fs::path& out_dir) {
  std::error_code ec;
  const std::string* preview = string_of(project.find("preview"));
  if (root && preview) {
    if (auto source = safe_file(*root, *preview);
        source && fs::is_regular_file(*source, ec) && ::access(source->c_str(), R_OK) == 0) {
      const std::string file_name = source->filename().string();  // the view below points into it
      auto ext = extension_of(file_name);
      const std::string extension = ext ? ascii_lower(*ext) : "";
      const std::string name = "preview." + extension;
      if (ext && one_of(extension, kPreviewExtensions)) {
        if (auto copied = files::copy_over(*source, out_dir / name); !copied)
          return velmora::fail(copied.error());
        return name;
      }
    }
  }
  if (registry.best_image) {
    if (auto copied = files::copy_over(*registry.best_image, out_dir / kDefaultPreviewName); !copied)
      return velmora::fail(copied.error());
    return std::string(kDefaultPreviewName);
  }
  return std::optional<std::string>();
}

}  // namespace

velmora::Status convert_workshop_scene_to_wallpkg(const std::optional<fs::path>& item_dir,
                                                  std::optional<std::vector<uint8_t>> pkg_bytes, std::string_view id,
                                                  std::string_view title, const json::Value& project,
                                                  const fs::path& out_dir) {
  return convert_workshop_scene_to_wallpkg(item_dir, std::move(pkg_bytes), id, title, project, out_dir, AssetLimits{});
}

velmora::Status convert_workshop_scene_to_wallpkg(const std::optional<fs::path>& item_dir,
                                                  std::optional<std::vector<uint8_t>> pkg_bytes, std::string_view id,
                                                  std::string_view title, const json::Value& project,
                                                  const fs::path& out_dir, const AssetLimits& limits) {
  std::optional<PkgArchive> archive;
  if (pkg_bytes) {
    auto parsed = PkgArchive::parse(std::make_shared<const std::vector<uint8_t>>(std::move(*pkg_bytes)));
    if (!parsed) return velmora::fail(parsed.error());
    archive = std::move(*parsed);
  }
  return convert_workshop_scene_to_wallpkg(item_dir, archive ? &*archive : nullptr, id, title, project, out_dir, limits);
}

velmora::Status convert_workshop_scene_to_wallpkg(const std::optional<fs::path>& item_dir, const PkgArchive* archive,
                                                  std::string_view id, std::string_view title, const json::Value& project,
                                                  const fs::path& out_dir, const AssetLimits& limits) {
  std::optional<fs::path> root;
  if (item_dir) {
    std::error_code ec;
    fs::path canonical = fs::canonical(*item_dir, ec);
    if (!ec) root = std::move(canonical);
  }
  const VirtualAssetStore store(archive, root);

  auto scene = store.read_json("scene.json");
  if (!scene) return velmora::fail(store.read_fault() ? *store.read_fault() : std::string(kSceneJsonMissing));
  const fs::path assets_dir = out_dir / "assets";
  if (auto made = files::make_dirs(assets_dir); !made) return made;
  AssetRegistry registry(store, assets_dir, limits);

  SceneConverter converter(store, registry);
  SceneDocument& document = converter.document;
  converter.read_settings(*scene);
  ProjectProperties props = convert_project_properties(project);
  document.properties = std::move(props.properties);
  document.audioReactive = props.audio_processing;
  if (const json::Value* objects = scene->find("objects"); objects && objects->is_array())
    for (const json::Value& object : objects->as_array())
      if (object.is_object()) converter.read_object(object);
  converter.add_background();

  if (auto written = write_text(out_dir / kSceneScriptName, scene_script_text(document)); !written) return written;
  if (auto written = write_text(out_dir / kScenePageName, scene_page_html()); !written) return written;
  const auto preview = write_preview(root, project, registry, out_dir);
  // An entry that could not be read would leave the scene without it.
  if (store.read_fault()) return velmora::fail(*store.read_fault());
  if (!preview) return velmora::fail(preview.error());

  json::Object manifest;
  manifest.push_back("spec", 0.3);
  manifest.push_back("id", id);
  manifest.push_back("title", title);
  manifest.push_back("type", "web");
  manifest.push_back("entry", kScenePageName);
  manifest.push_back("cursorFeed", true);
  manifest.push_back("audioResponsive", document.audioReactive);
  manifest.push_back("sourceKind", kSceneSourceKind);
  if (*preview) manifest.push_back("preview", **preview);
  if (!document.properties.empty()) manifest.push_back("properties", document.properties);
  return write_text(out_dir / kManifestName, json::write(manifest, {.pretty = true}));
}

}  // namespace velmora_ui
