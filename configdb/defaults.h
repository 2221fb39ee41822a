// Factory values of a new configuration.
#pragma once

#include <cstdint>
#include <string_view>

#include "configdb/record.h"

namespace dalv::configdb {

// Host of the maker's cloud relay; with ":443" it fills the factory Cloud item
// (25 characters).
inline constexpr std::string_view kFactoryCloudHost = "cloud.dalv-54.example";

// Running number of the configurations made by New in this run; never lowered.
extern std::int32_t ConfigurationCounter;

// Gives a zero-filled record the factory values and the next "BOARD n" name.
// Writes no Field byte, no NameFile and nothing of the event log.
void setFactoryValues(TDataRec* MRec);

}  // namespace dalv::configdb
