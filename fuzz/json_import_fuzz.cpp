// Feeds arbitrary text to the JSON import. Whatever it accepts is a whole
// record: exported again, it imports to the same bytes. Whatever it refuses
// is refused with a reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "configdb/jsonio.h"

using namespace dalv::configdb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<TDataRec> rec;
    try {
        rec = importConfiguration(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const ConfigurationRefused& e) {
        if (*e.what() == '\0') std::abort();  // a refusal always says why
        return 0;
    }
    const auto again = importConfiguration(exportConfiguration(*rec));
    if (std::memcmp(again.get(), rec.get(), sizeof(TDataRec)) != 0) std::abort();
    return 0;
}
