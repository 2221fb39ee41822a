// Feeds arbitrary text to the JSON import. Whatever it accepts is a whole
// record: exported again, it imports to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "configdb/jsonio.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TImportResult res = ImportConfiguration(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!res.rec) {
        if (res.error.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    const TImportResult again = ImportConfiguration(ExportConfiguration(*res.rec));
    if (!again.rec || std::memcmp(again.rec.get(), res.rec.get(), sizeof(TDataRec)) != 0) std::abort();
    return 0;
}
