// The .mc file: the raw 15940-byte image of one TDataRec, nothing before or
// after it. I/O failures are thrown as std::system_error with the system's
// message; refusals of a foreign file are a false result.
#pragma once

#include <cstdint>
#include <string>

#include "configdb/record.h"

// Writes the record to `filename` (blanks at both ends removed). The new
// content goes to a temporary file beside the target that then replaces it,
// so a failed save leaves the previous file whole.
void save_db(const TDataRec* MRec, const std::string& filename);

// Size of the file in bytes.
std::int64_t GetFileSize(const std::string& p_sFilePath);

// Reads a configuration of this layout into MRec. False, with MRec untouched,
// when the file is not 15940 bytes long or does not carry layout version
// "1.00".
bool load_db(TDataRec* MRec, const std::string& filename);

// Removes every character with a code of 32 or less from both ends.
std::string TrimBlanks(const std::string& s);
