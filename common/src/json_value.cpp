#include <algorithm>

#include "velmora/json.hpp"

namespace velmora::json {

Object::Object(const Object&) = default;
Object::Object(Object&&) noexcept = default;
Object& Object::operator=(const Object&) = default;
Object& Object::operator=(Object&&) noexcept = default;
Object::~Object() = default;

Object::Object(std::initializer_list<std::pair<std::string, Value>> init) {
  members_.reserve(init.size());
  for (const auto& [k, v] : init) set(k, v);
}

const Value* Object::find(std::string_view key) const {
  for (const Member& m : members_)
    if (m.key == key) return &m.value;
  return nullptr;
}

Value* Object::find(std::string_view key) {
  for (Member& m : members_)
    if (m.key == key) return &m.value;
  return nullptr;
}

Value& Object::set(std::string key, Value v) {
  if (Value* old = find(key)) return *old = std::move(v);
  return push_back(std::move(key), std::move(v));
}

Value& Object::push_back(std::string key, Value v) {
  members_.push_back(Member{std::move(key), std::move(v), 0});
  return members_.back().value;
}

bool Object::erase(std::string_view key) {
  auto it = std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.key == key; });
  if (it == members_.end()) return false;
  members_.erase(it);
  return true;
}

Value& Object::operator[](std::string_view key) {
  if (Value* v = find(key)) return *v;
  return push_back(std::string(key), Value());
}

void Object::sort_by_key() {
  std::stable_sort(members_.begin(), members_.end(),
                   [](const Member& a, const Member& b) { return a.key < b.key; });
}

size_t Object::size() const { return members_.size(); }
bool Object::empty() const { return members_.empty(); }
std::vector<Member>::const_iterator Object::begin() const { return members_.begin(); }
std::vector<Member>::const_iterator Object::end() const { return members_.end(); }
std::vector<Member>::iterator Object::begin() { return members_.begin(); }
std::vector<Member>::iterator Object::end() { return members_.end(); }
void Object::reserve(size_t n) { members_.reserve(n); }
bool Object::operator==(const Object& o) const { return members_ == o.members_; }

const char* type_name(Type t) {
  switch (t) {
    case Type::Null: return "null";
    case Type::Bool: return "boolean";
    case Type::Int:
    case Type::UInt: return "integer";
    case Type::Float: return "floating point";
    case Type::String: return "string";
    case Type::Array: return "sequence";
    case Type::Object: return "map";
  }
  return "value";
}

bool Value::get_i64(int64_t* out) const {
  if (type() == Type::Int) {
    *out = std::get<int64_t>(v_);
    return true;
  }
  if (type() == Type::UInt) {
    const uint64_t u = std::get<uint64_t>(v_);
    if (u > static_cast<uint64_t>(INT64_MAX)) return false;
    *out = static_cast<int64_t>(u);
    return true;
  }
  return false;
}

bool Value::get_u64(uint64_t* out) const {
  if (type() != Type::UInt) return false;
  *out = std::get<uint64_t>(v_);
  return true;
}

double Value::as_double() const {
  switch (type()) {
    case Type::Int: return static_cast<double>(std::get<int64_t>(v_));
    case Type::UInt: return static_cast<double>(std::get<uint64_t>(v_));
    case Type::Float: return std::get<double>(v_);
    default: return 0;
  }
}

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  return as_object().find(key);
}

bool Value::operator==(const Value& o) const { return v_ == o.v_; }

}  // namespace velmora::json
