/*
 * Creates a pseudo-terminal pair for the simulator. The master is opened, granted and unlocked,
 * then the slave is opened by its name and set raw with the board's line settings, and the master
 * is made non-blocking. Both descriptors stay open until the Pty is destroyed.
 */
#include "sim/pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "devicelink/linesettings.h"

namespace dalv::sim {
using namespace dalv::link;

namespace {
// Reads errno at the moment it throws, so it must be called straight after the call that failed,
// before anything else can change errno.
[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

speed_t termiosSpeed(int baud) {
    switch (baud) {
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        // errno is set first because fail reports errno: an unlisted rate such as 4800 throws with
        // EINVAL.
        default: errno = EINVAL; fail("baud rate");
    }
}

// Raw (no echo, no line editing, no translation of 0x03 or CR/LF: every
// byte passes as it is in both directions), with the board's line settings.
void applyLine(termios& t, const SerialLineSettings& line) {
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, termiosSpeed(line.baud));
    ::cfsetospeed(&t, termiosSpeed(line.baud));
    // The bits are cleared before they are set, so only kBoardLine decides size, parity, stop bits
    // and hardware flow; any dataBits other than 7 gives 8.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= line.dataBits == 7 ? CS7 : CS8;
    if (line.parity != Parity::None) t.c_cflag |= PARENB | (line.parity == Parity::Odd ? PARODD : 0);
    if (line.stopBits == StopBits::Two) t.c_cflag |= CSTOPB;
    t.c_iflag &= ~(IXON | IXOFF);
    if (line.flow == FlowControl::Software) t.c_iflag |= IXON | IXOFF;
    if (line.flow == FlowControl::Hardware) t.c_cflag |= CRTSCTS;
}
}  // namespace

Pty::Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) fail("posix_openpt");
    try {
        if (::grantpt(master_) != 0) fail("grantpt");
        if (::unlockpt(master_) != 0) fail("unlockpt");
        const char* name = ::ptsname(master_);
        if (!name) fail("ptsname");
        path_ = name;
        slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0) fail("open pseudo-terminal slave");
        termios t{};
        if (::tcgetattr(slave_, &t) != 0) fail("tcgetattr");
        applyLine(t, kBoardLine);
        if (::tcsetattr(slave_, TCSANOW, &t) != 0) fail("tcsetattr");
        const int flags = ::fcntl(master_, F_GETFL);
        // The current flags are read first so that adding O_NONBLOCK keeps the ones posix_openpt
        // set.
        if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) fail("fcntl");
    } catch (...) {
        // slave_ is still -1 when the failure came before the slave was opened, so only an opened
        // slave is closed.
        if (slave_ >= 0) ::close(slave_);
        ::close(master_);
        throw;
    }
}

Pty::~Pty() {
    ::close(slave_);
    ::close(master_);
}

}  // namespace dalv::sim
