// The cloud password of dalv54ctl from places other users of the machine
// cannot read, unlike the command line: the first line of a file, the
// environment, or the terminal without echo.
#pragma once

#include <optional>
#include <string>

namespace dalv::ctl {

// The environment variable that may hold the cloud password.
inline constexpr const char* kPasswordVariable = "DALV54_PASSWORD";

// The first line of FILE ('-': standard input) without its line end (LF,
// CR LF or CR). A file that cannot be read, an empty first line and one
// longer than the login allows give nullopt and set `error` to a text that
// names the file, never its content.
std::optional<std::string> readPasswordFile(const std::string& file, std::string& error);

// Writes PROMPT to the terminal and reads one line from standard input, a
// terminal, without echo; the newline the Enter key did not echo is written
// after it. nullopt when the input ended (Ctrl+D) or could not be read. The
// terminal's settings are restored on every path: an interrupting signal
// (Ctrl+C, a hang-up, a kill) restores them and is then handled as it would
// have been without the prompt.
std::optional<std::string> promptPassword(const std::string& prompt);

// Overwrites the characters of TEXT, then empties it.
void wipe(std::string& text);

}  // namespace dalv::ctl
