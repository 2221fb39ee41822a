// What crosses the two paths to the board.
//
// Serial request (tool to board): no length, no checksum.
//
//   +------+---------------------------------------+------+
//   | 0x02 | record: TField byte, then its fields  | 0x03 |
//   +------+---------------------------------------+------+
//
// Device frame (both directions on the cloud path), N = payload length:
//
//   offset  size  content
//   0       1     0x02
//   1       2     N, high byte first
//   3       1     section byte (TField; +128 on writes and direct commands)
//   4       1     0xD1 (COMANDO_TELEGESTIONE)
//   5       N     payload
//   5+N     2     checksum of bytes 0 .. 4+N, high byte first
//   7+N     1     0x03
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "configdb/record.h"

namespace dalv::link {

inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::uint8_t COMANDO_TELEGESTIONE = 0xD1;

// Header (start, length, section, command) plus checksum and end byte.
inline constexpr std::size_t kFrameOverhead = 1 + 2 + 1 + 1 + 2 + 1;
inline constexpr std::size_t kFramePayloadAt = 5;

// The serial request for the first `len` bytes of a record: 0x02, the bytes,
// 0x03.
std::vector<std::uint8_t> serialEnvelope(const std::uint8_t* record, std::size_t len);

// The 16-bit sum of the first `len` - 3 bytes of `buf`, wrapping at 65536.
std::uint16_t frameChecksum(const std::uint8_t* buf, std::size_t len);

// The device frame around `len` payload bytes for section or command
// `field`; `rw` 1 marks a write or a direct command (bit 7 of the section
// byte), 0 a read.
std::vector<std::uint8_t> buildDeviceFrame(const std::uint8_t* payload, std::size_t len, std::uint8_t field, int rw);

// A device frame received from the cloud, as the tool reads it: only the
// length, the section (its low six bits) and the payload count; start,
// command, checksum and end bytes are not examined.
struct DeviceAnswer {
    std::uint8_t section = 0;
    std::size_t declaredLength = 0;         // N as the frame states it
    std::span<const std::uint8_t> payload;  // bounded by the message
};

// Nullopt when the message is too short to hold a header. The payload is cut
// to what the message really holds, so a length field larger than the
// message never reads past its end.
std::optional<DeviceAnswer> parseDeviceFrame(std::span<const std::uint8_t> message);

}  // namespace dalv::link
