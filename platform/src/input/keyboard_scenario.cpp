// Reading the keyboards and input sources of a scenario.
#include "platform/input/keyboard_scenario.hpp"

#include <fmt/format.h>

#include <limits>
#include <set>

#include "velmora/json.hpp"

namespace velmora::platform {

namespace {

std::string keyboardPath(const std::string& where, std::string_view key) {
  return where.empty() ? std::string(key) : where + "." + std::string(key);
}

// The members of one record, each taken by name and checked; the first
// problem is kept, and members nobody took are refused.
class Record {
 public:
  Record(const json::Value& v, std::string where) : where_(std::move(where)) {
    if (v.is_object())
      obj_ = &v.as_object();
    else
      error_ = (where_.empty() ? std::string("command") : where_) + ": expected an object";
  }
  // Members the record itself does not describe (a command's own).
  void ignore(std::string_view key) { known_.insert(std::string(key)); }
  const json::Value* take(std::string_view key) {
    known_.insert(std::string(key));
    return obj_ && error_.empty() ? obj_->find(key) : nullptr;
  }
  template <class T>
  void integer(std::string_view key, T& out, bool nullable = false) {
    if (const json::Value* v = take(key)) {
      if (nullable && v->is_null()) return;
      if (auto i = integerOf(*v, key, int64_t(std::numeric_limits<T>::min()), int64_t(std::numeric_limits<T>::max()),
                             nullable))
        out = static_cast<T>(*i);
    }
  }
  template <class T>
  void optionalInteger(std::string_view key, std::optional<T>& out, int64_t lo, int64_t hi) {
    const json::Value* v = take(key);
    if (!v) return;
    if (v->is_null()) return void(out.reset());
    if (auto i = integerOf(*v, key, lo, hi, true)) out = static_cast<T>(*i);
  }
  void boolean(std::string_view key, bool& out) {
    const json::Value* v = take(key);
    if (!v) return;
    if (!v->is_bool()) return fail(key, "expected true or false");
    out = v->as_bool();
  }
  void optionalText(std::string_view key, std::optional<std::string>& out) {
    const json::Value* v = take(key);
    if (!v) return;
    if (v->is_null()) return void(out.reset());
    if (!v->is_string()) return fail(key, "expected a string or null");
    out = v->as_string();
  }
  Status finish() {
    if (error_.empty() && obj_)
      for (const auto& m : *obj_)
        if (!known_.count(m.key)) {
          fail(m.key, "unknown field");
          break;
        }
    if (!error_.empty()) return velmora::fail(error_);
    return {};
  }
  void fail(std::string_view key, const std::string& what) {
    if (error_.empty()) error_ = keyboardPath(where_, key) + ": " + what;
  }

 private:
  std::optional<int64_t> integerOf(const json::Value& v, std::string_view key, int64_t lo, int64_t hi, bool nullable) {
    int64_t i = 0;
    if (!v.is_integer() || !v.get_i64(&i) || i < lo || i > hi) {
      fail(key, fmt::format("expected an integer from {} to {}{}", lo, hi, nullable ? " or null" : ""));
      return std::nullopt;
    }
    return i;
  }

  const json::Object* obj_ = nullptr;
  std::string where_;
  std::set<std::string, std::less<>> known_;
  std::string error_;
};

constexpr int64_t kU32Max = std::numeric_limits<uint32_t>::max();

// The built-in layouts by name, and by the id of the source they belong to.
std::optional<keyboard::InputSource> builtinLayout(std::string_view name) {
  for (auto make : {keyboard::us_layout, keyboard::abc_layout, keyboard::german_layout, keyboard::french_layout}) {
    keyboard::InputSource s = make();
    std::string shortName = s.id.substr(s.id.rfind('.') + 1);
    for (auto& c : shortName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == shortName || name == s.id) return s;
  }
  return std::nullopt;
}

Result<InputSourceSpec> readInputSource(const json::Value& v, const std::string& where) {
  Record r(v, where);
  InputSourceSpec s;
  if (const json::Value* id = r.take("id")) {
    if (!id->is_string() || id->as_string().empty())
      r.fail("id", "expected a non-empty string");
    else
      s.id = id->as_string();
  } else {
    r.fail("id", "required");
  }
  r.boolean("enabled", s.enabled);
  r.boolean("selectable", s.selectable);
  r.boolean("asciiCapable", s.asciiCapable);
  r.boolean("idMissing", s.idMissing);
  // A source of a built-in layout's id carries that layout unless told otherwise.
  if (auto builtin = builtinLayout(s.id)) s.layout = builtin->layout;
  if (const json::Value* layout = r.take("layout")) {
    if (layout->is_null())
      s.layout.reset();
    else if (auto named = layout->is_string() ? builtinLayout(layout->as_string()) : std::nullopt)
      s.layout = named->layout;
    else
      r.fail("layout", "expected \"us\", \"abc\", \"german\", \"french\" or null");
  }
  if (auto st = r.finish(); !st) return std::unexpected(st.error());
  return s;
}

}  // namespace

KeyboardScenario KeyboardScenario::defaults() {
  KeyboardScenario ks;
  KeyboardSpec builtin;
  builtin.locationId = 0x00008000;
  ks.keyboards.push_back(builtin);
  auto withLayout = [](keyboard::InputSource s, bool enabled) {
    InputSourceSpec spec;
    spec.id = s.id;
    spec.enabled = enabled;
    spec.layout = std::move(s.layout);
    return spec;
  };
  // A Mac set up for Korean: ABC, the system's English source, and the
  // 2-Set Korean input method enabled; other layouts installed only.
  ks.inputSources.push_back(withLayout(keyboard::abc_layout(), true));
  InputSourceSpec korean;
  korean.id = kKoreanInputMethodId;
  korean.asciiCapable = false;
  ks.inputSources.push_back(korean);
  ks.inputSources.push_back(withLayout(keyboard::us_layout(), false));
  ks.inputSources.push_back(withLayout(keyboard::german_layout(), false));
  ks.inputSources.push_back(withLayout(keyboard::french_layout(), false));
  ks.currentInputSource = keyboard::abc_layout().id;
  return ks;
}

Result<KeyboardSpec> readKeyboardSpec(const json::Value& v, const std::string& where) {
  Record r(v, where);
  // A command's own members.
  if (where.empty()) r.ignore("cmd"), r.ignore("id");
  KeyboardSpec k;
  r.optionalInteger("vendorId", k.vendorId, 0, kU32Max);
  r.optionalInteger("productId", k.productId, 0, kU32Max);
  r.optionalText("product", k.product);
  r.integer("locationId", k.locationId);
  r.integer("usagePage", k.usagePage);
  r.integer("usage", k.usage);
  // IOReturn codes are written as their unsigned value or as the signed one.
  if (const json::Value* code = r.take("openResult")) {
    int64_t i = 0;
    if (!code->is_integer() || !code->get_i64(&i) || i < std::numeric_limits<int32_t>::min() || i > kU32Max)
      r.fail("openResult", fmt::format("expected an integer from {} to {}", std::numeric_limits<int32_t>::min(), kU32Max));
    else
      k.openResult = static_cast<int32_t>(static_cast<uint32_t>(i));
  }
  r.optionalInteger("capsLockDelayOverride", k.capsLockDelayOverride, std::numeric_limits<int64_t>::min(),
                    std::numeric_limits<int64_t>::max());
  r.boolean("capsLockDelayReadable", k.capsLockDelayReadable);
  r.boolean("capsLockDelayWritable", k.capsLockDelayWritable);
  r.boolean("registryIdNumeric", k.registryIdNumeric);
  if (auto st = r.finish(); !st) return std::unexpected(st.error());
  return k;
}

Result<std::shared_ptr<const KeyboardScenario>> readKeyboardScenario(const json::Value* keyboards,
                                                                     const json::Value* inputSources,
                                                                     const json::Value* currentInputSource) {
  if (!keyboards && !inputSources && !currentInputSource) return std::shared_ptr<const KeyboardScenario>();
  auto ks = std::make_shared<KeyboardScenario>(KeyboardScenario::defaults());
  if (keyboards) {
    if (!keyboards->is_array()) return fail("keyboards: expected an array");
    ks->keyboards.clear();
    for (size_t i = 0; i < keyboards->as_array().size(); ++i) {
      auto k = readKeyboardSpec(keyboards->as_array()[i], fmt::format("keyboards[{}]", i));
      if (!k) return std::unexpected(k.error());
      ks->keyboards.push_back(std::move(*k));
    }
  }
  if (inputSources) {
    if (!inputSources->is_array()) return fail("inputSources: expected an array");
    ks->inputSources.clear();
    std::set<std::string> ids;
    for (size_t i = 0; i < inputSources->as_array().size(); ++i) {
      std::string where = fmt::format("inputSources[{}]", i);
      auto s = readInputSource(inputSources->as_array()[i], where);
      if (!s) return std::unexpected(s.error());
      if (!ids.insert(s->id).second) return fail(fmt::format("{}.id: \"{}\" is listed twice", where, s->id));
      ks->inputSources.push_back(std::move(*s));
    }
    // Without a word on the current source: the first enabled one that can be selected.
    ks->currentInputSource.reset();
    for (const auto& s : ks->inputSources)
      if (s.enabled && s.selectable) {
        ks->currentInputSource = s.id;
        break;
      }
  }
  if (currentInputSource) {
    if (currentInputSource->is_null()) {
      ks->currentInputSource.reset();
    } else if (!currentInputSource->is_string()) {
      return fail("currentInputSource: expected a string or null");
    } else {
      const std::string& id = currentInputSource->as_string();
      bool known = false;
      for (const auto& s : ks->inputSources) known = known || s.id == id;
      if (!known) return fail(fmt::format("currentInputSource: no input source has id \"{}\"", id));
      ks->currentInputSource = id;
    }
  }
  return std::shared_ptr<const KeyboardScenario>(std::move(ks));
}

}  // namespace velmora::platform
