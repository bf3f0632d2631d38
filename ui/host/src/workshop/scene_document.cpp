#include "workshop/scene_document.hpp"

namespace velmora_ui {

namespace json = velmora::json;

namespace {

json::Value vec_json(const Vec3& v) { return json::Array{v[0], v[1], v[2]}; }

json::Value rgb_json(const Rgb& c) { return json::Array{c[0], c[1], c[2]}; }

json::Value texture_json(const std::optional<RuntimeTextureRef>& t) {
  return t ? texture_ref_json(*t) : json::Value(nullptr);
}

}  // namespace

json::Value scene_effect_json(const SceneEffect& e) {
  json::Object o;
  o.push_back("name", e.name);
  o.push_back("visible", e.visible);
  o.push_back("visibleBind", prop_bind_json(e.visibleBind));
  o.push_back("speed", e.speed);
  o.push_back("speedBind", prop_bind_json(e.speedBind));
  o.push_back("strength", e.strength);
  o.push_back("strengthBind", prop_bind_json(e.strengthBind));
  return o;
}

json::Value particle_config_json(const ParticleConfig& c) {
  json::Object o;
  o.push_back("maxCount", c.maxCount);
  o.push_back("startTime", c.startTime);
  o.push_back("emitters", c.emitters);
  o.push_back("initializers", c.initializers);
  o.push_back("operators", c.operators);
  o.push_back("defaultSize", c.defaultSize);
  o.push_back("defaultColor", rgb_json(c.defaultColor));
  o.push_back("audioReactive", c.audioReactive);
  return o;
}

json::Value scene_object_json(const SceneObject& s) {
  using Kind = SceneObject::Kind;
  json::Object o;
  const bool binds = !s.background;
  o.push_back("kind", s.kind == Kind::Image ? "image" : s.kind == Kind::Particle ? "particle" : "text");
  o.push_back("name", s.name);
  o.push_back("visible", s.visible);
  if (binds) o.push_back("visibleBind", prop_bind_json(s.visibleBind));
  o.push_back("origin", vec_json(s.origin));
  if (s.kind == Kind::Image) o.push_back("size", vec_json(s.size));
  o.push_back("scale", vec_json(s.scale));
  o.push_back("angles", vec_json(s.angles));
  o.push_back("parallaxDepth", vec_json(s.parallaxDepth));
  o.push_back("alpha", s.alpha);
  if (binds) o.push_back("alphaBind", prop_bind_json(s.alphaBind));
  o.push_back("color", rgb_json(s.color));
  if (binds) o.push_back("colorBind", prop_bind_json(s.colorBind));
  switch (s.kind) {
    case Kind::Image: {
      o.push_back("blendMode", s.blendMode);
      o.push_back("texture", texture_json(s.texture));
      if (binds) o.push_back("textureBind", prop_bind_json(s.textureBind));
      json::Array effects;
      for (const SceneEffect& e : s.effects) effects.push_back(scene_effect_json(e));
      o.push_back("effects", std::move(effects));
      break;
    }
    case Kind::Particle:
      o.push_back("blendMode", s.blendMode);
      o.push_back("texture", texture_json(s.texture));
      o.push_back("particleConfig", particle_config_json(s.particleConfig));
      break;
    case Kind::Text:
      o.push_back("text", s.text);
      o.push_back("textBind", prop_bind_json(s.textBind));
      o.push_back("pointsize", s.pointsize);
      o.push_back("horizontalalign", s.horizontalalign);
      o.push_back("blendMode", s.blendMode);
      break;
  }
  return o;
}

json::Value scene_sound_json(const SceneSound& s) {
  json::Object o;
  o.push_back("src", s.src);
  o.push_back("volume", s.volume);
  o.push_back("loop", s.loop);
  o.push_back("visibleBind", prop_bind_json(s.visibleBind));
  return o;
}

json::Value scene_document_json(const SceneDocument& d) {
  json::Object o;
  o.push_back("clearColor", rgb_json(d.clearColor));
  o.push_back("ortho", json::Object{{"width", d.orthoWidth}, {"height", d.orthoHeight}});
  o.push_back("parallaxAmount", d.parallaxAmount);
  o.push_back("audioReactive", d.audioReactive);
  o.push_back("mediaReactive", d.mediaReactive);
  o.push_back("properties", d.properties);
  json::Array objects;
  objects.reserve(d.objects.size());
  for (const SceneObject& s : d.objects) objects.push_back(scene_object_json(s));
  o.push_back("objects", std::move(objects));
  json::Array sounds;
  for (const SceneSound& s : d.sounds) sounds.push_back(scene_sound_json(s));
  o.push_back("sounds", std::move(sounds));
  return o;
}

std::string scene_script_text(const SceneDocument& document) {
  std::string out = kSceneScriptPrefix;
  json::write_to(out, scene_document_json(document));
  out += ";\n";
  return out;
}

}  // namespace velmora_ui
