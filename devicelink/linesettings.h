// The serial line's settings, in one place: the tool configures its port
// with them, and the board simulator its pseudo-terminal. Plain C++, so the
// simulator can use it without Qt.
#pragma once

#include <cstdint>

namespace dalv::link {

enum class Parity : std::uint8_t { None, Even, Odd };
enum class StopBits : std::uint8_t { One, Two };
enum class FlowControl : std::uint8_t { None, Software, Hardware };

struct SerialLineSettings {
    int baud = 0;
    int dataBits = 8;
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
    FlowControl flow = FlowControl::None;
};

// The board's line: 115200 baud, 8 data bits, no parity, 1 stop bit, no flow
// control.
inline constexpr SerialLineSettings kBoardLine{115200, 8, Parity::None, StopBits::One, FlowControl::None};

// The bytes the driver keeps queued for the tool's reads.
inline constexpr int kReceiveQueueBytes = 1024;

}  // namespace dalv::link
