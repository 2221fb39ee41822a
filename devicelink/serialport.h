// The serial line to the board. The device link needs only these
// operations; SerialLine is the interface, createSerialPort() the one real
// implementation (Qt SerialPort). Tests run it against a pseudo-terminal
// driven by the board simulator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "configdb/timing.h"
#include "devicelink/linesettings.h"

namespace dalv::link {

// What an answer read from the serial line does to the exchange waiting for
// it.
enum class TComError : std::uint8_t {
    Ok = 0,       // settled: the answer awaited arrived
    Timeout = 1,  // not settled yet: nothing came, or an answer that settles nothing
    Error = 2,    // failed
    Stop = 3,     // the end of the board's event log (an entry of time 0, which settles nothing here)
};

// Fruitless reads after which an exchange gives up, and the read timeout of
// a single write's answer and of each step of reading all sections.
inline constexpr int COUNTER_TIMEOUT_COM = configdb::timing::kQuietReadsPerExchange;
inline constexpr int RECVANDSET_TIMEOUT = configdb::timing::kExchangeSilenceMs.count();

// A serial port present on the system: its device (/dev/ttyUSB0), its name
// (ttyUSB0), which is what the device link is given to open it, and what the
// system tells about it (any of these may be empty).
struct PortEntry {
    std::string deviceName{};
    std::string portName{};
    std::string description{};   // FT232R USB UART
    std::string manufacturer{};  // FTDI
    std::string serialNumber{};  // A10K2X3B
    bool usb = false;            // a USB adapter
    bool operator==(const PortEntry&) const = default;
};

// How the drop-down shows a port: its name, then what the system tells about
// it: "ttyUSB0 - FTDI FT232R USB UART (A10K2X3B)". The manufacturer is left
// out when the description already names it; empty parts are skipped.
std::string portLabel(const PortEntry& port);

// USB adapters first, then the others, each group in name order (ttyS2
// before ttyS10).
void orderPorts(std::vector<PortEntry>& ports);

// The ports present, in that order.
std::vector<PortEntry> listSerialPorts();

class SerialLine {
public:
    virtual ~SerialLine() = default;

    // Opens `name` (a port name or an absolute device path) for exclusive
    // reading and writing, discards anything queued and raises DTR and RTS.
    // A failure is not thrown: the port stays closed (writes are dropped,
    // reads return 0 at once) and lastError() says why.
    virtual bool connect(const std::string& name) = 0;
    // Line settings; refused settings leave the previous ones.
    virtual void configure(const SerialLineSettings& line) = 0;
    virtual void setReceiveBufferSize(int bytes) = 0;
    virtual void send(const std::uint8_t* data, std::size_t n) = 0;
    // Reads up to `max` bytes; `timeoutMs` bounds the silence between chunks.
    // Bytes of a chunk beyond `max` stay for the next read.
    virtual int receive(std::uint8_t* buffer, int max, int timeoutMs) = 0;
    // Returns when everything written has left the port.
    virtual void flush() = 0;
    virtual bool isOpen() const = 0;
    virtual std::string lastError() const = 0;
};

std::unique_ptr<SerialLine> createSerialPort();

}  // namespace dalv::link
