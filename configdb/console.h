// Whether diagnostic lines go to standard output.
#pragma once

#include <ostream>

namespace dalv::configdb {

// True when standard output is open and redirected to a file, a pipe or a
// socket; false when it is closed, a terminal or a character device such as
// /dev/null.
bool isConsoleApp();

// std::cout when isConsoleApp(), otherwise null: the sink for diagnostic
// lines.
std::ostream* diagnosticStream();

}  // namespace dalv::configdb
