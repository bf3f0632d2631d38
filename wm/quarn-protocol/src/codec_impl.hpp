#pragma once
// Each type of the vocabulary is described once: how it is read from a value
// tree and what shape it is written as (written.hpp). codec.cpp derives every
// public form from these two.
#include "decode_support.hpp"
#include "quarn_protocol/arguments.hpp"
#include "quarn_protocol/config_command.hpp"
#include "quarn_protocol/identifiers.hpp"
#include "quarn_protocol/layout_command.hpp"
#include "quarn_protocol/reactor_command.hpp"
#include "quarn_protocol/request.hpp"
#include "quarn_protocol/wm_command.hpp"
#include "written.hpp"

namespace quarn_protocol::detail {

template <class T>
struct Codec {
  static Result<T> decode(const Value& v);
  static Result<Written> write(const T& value);
};

// A plain enumeration is written as its name.
template <class E>
Written write_enum(E e) {
  return Written::unit_variant(name_of(e), camel_name_of(e));
}

template <class T>
Result<Written> written(const T& value) {
  return Codec<T>::write(value);
}

}  // namespace quarn_protocol::detail
