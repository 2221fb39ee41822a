/*
 * Fills a zeroed 255-byte fixed string with raw code-page bytes, not converted, cut to 255.
 */
#include "configdb/fixedstring.h"

namespace dalv::configdb {

FixedString<255> arrayByteToString(const std::uint8_t* arr, int len) {
    FixedString<255> s{};
    if (len > 0 && arr != nullptr)
        s.assignRawKeep(std::string_view(reinterpret_cast<const char*>(arr), static_cast<std::size_t>(len)));
    return s;
}

}  // namespace dalv::configdb
