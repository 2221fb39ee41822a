/*
 * Decides from what standard output is connected to whether diagnostic lines are written, and
 * returns their sink.
 */
#include "configdb/console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

namespace dalv::configdb {

bool isConsoleApp() {
    struct stat st {};
    if (::fstat(STDOUT_FILENO, &st) != 0) return false;
    // A terminal or other character device gives false.
    return S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

std::ostream* diagnosticStream() { return isConsoleApp() ? &std::cout : nullptr; }

}  // namespace dalv::configdb
