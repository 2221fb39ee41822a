// The simulator's end of a serial line: a pseudo-terminal whose other end
// (the slave, "/dev/pts/N") the tool opens as its serial port.
#pragma once

#include <string>

namespace dalv::sim {

class Pty {
public:
    // Opens a new pseudo-terminal in raw mode with the board's line settings
    // (kBoardLine). The simulator keeps the slave open itself, so a tool that
    // closes and reopens the port finds the line as it left it and the master
    // never sees a hang-up.
    // Failures are thrown as std::system_error.
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // The master, non-blocking: what the tool writes is read here, what is
    // written here reaches the tool.
    int fd() const { return master_; }

    // The device path the tool opens.
    const std::string& path() const { return path_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

}  // namespace dalv::sim
