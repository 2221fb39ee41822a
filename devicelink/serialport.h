// The serial line to the board. The device link needs only these
// operations; TBlockSerial is the interface, CreateSerialPort() the one real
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

// Result of a serial exchange.
enum TComError : std::uint8_t {
    COM_OK = 0,
    COM_TIMEOUT = 1,
    COM_ERROR = 2,
    COM_STOP = 3,
};

// Fruitless reads after which an exchange gives up, and the read timeout of
// a single write's answer and of each step of reading all sections.
inline constexpr int COUNTER_TIMEOUT_COM = timing::kQuietReadsPerExchange;
inline constexpr int RECVANDSET_TIMEOUT = timing::kExchangeSilenceMs.count();

// A serial port present on the system: its device (/dev/ttyUSB0) and the
// name shown to the user (ttyUSB0).
struct TPortEntry {
    std::string deviceName;
    std::string portName;
};

// The ports present, in the order the system reports them.
std::vector<TPortEntry> EnumComPort();

class TBlockSerial {
public:
    virtual ~TBlockSerial() = default;

    // Opens `name` (a port name or an absolute device path) for exclusive
    // reading and writing, discards anything queued and raises DTR and RTS.
    // A failure is not thrown: the port stays closed (writes are dropped,
    // reads return 0 at once) and LastError() says why.
    virtual bool Connect(const std::string& name) = 0;
    // Line settings; refused settings leave the previous ones.
    virtual void Config(const SerialLineSettings& line) = 0;
    virtual void SetSizeRecvBuffer(int bytes) = 0;
    virtual void SendBuffer(const std::uint8_t* data, std::size_t n) = 0;
    // Reads up to `max` bytes; `timeoutMs` bounds the silence between chunks.
    // Bytes of a chunk beyond `max` stay for the next read.
    virtual int RecvBufferEx(std::uint8_t* buffer, int max, int timeoutMs) = 0;
    // Returns when everything written has left the port.
    virtual void Flush() = 0;
    virtual bool IsOpen() const = 0;
    virtual std::string LastError() const = 0;
};

std::unique_ptr<TBlockSerial> CreateSerialPort();
