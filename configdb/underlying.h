// The number an enumeration stands for: the byte a section value or an
// opcode has in the record and on the wire.
#pragma once

#include <type_traits>

namespace dalv::configdb {

template <class E>
requires std::is_enum_v<E>
constexpr std::underlying_type_t<E> underlying(E e) { return static_cast<std::underlying_type_t<E>>(e); }

}  // namespace dalv::configdb
