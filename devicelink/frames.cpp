/*
 * Builds and reads the bytes that travel to the board. serialEnvelope wraps a record for the
 * serial line, and buildDeviceFrame lays out the cloud path's frame and fills in its checksum with
 * frameChecksum. parseDeviceFrame takes the length, the section and the payload back out of a
 * received frame.
 */
#include "devicelink/frames.h"

#include <algorithm>

namespace dalv::link {
using namespace dalv::configdb;

std::vector<std::uint8_t> serialEnvelope(const std::uint8_t* record, std::size_t len) {
    std::vector<std::uint8_t> out;
    out.reserve(len + 2);
    out.push_back(kStx);
    out.insert(out.end(), record, record + len);
    out.push_back(kEtx);
    return out;
}

std::uint16_t frameChecksum(const std::uint8_t* buf, std::size_t len) {
    std::uint16_t sum = 0;
    // The condition i + 3 < len leaves out the last three bytes: the two checksum bytes and the
    // end byte. For a 2-byte payload the frame is 10 bytes long, so bytes 0 to 6 are summed.
    for (std::size_t i = 0; i + 3 < len; ++i) sum = static_cast<std::uint16_t>(sum + buf[i]);
    return sum;
}

std::vector<std::uint8_t> buildDeviceFrame(const std::uint8_t* payload, std::size_t len, std::uint8_t field, int rw) {
    std::vector<std::uint8_t> f(len + kFrameOverhead, 0);
    f[0] = kStx;
    f[1] = static_cast<std::uint8_t>((len >> 8) & 0xFF);
    f[2] = static_cast<std::uint8_t>(len & 0xFF);
    f[3] = rw == 1 ? static_cast<std::uint8_t>(field + 128) : field;
    f[4] = COMANDO_TELEGESTIONE;
    if (payload && len) std::copy(payload, payload + len, f.begin() + kFramePayloadAt);
    const std::uint16_t chk = frameChecksum(f.data(), f.size());
    f[len + 5] = static_cast<std::uint8_t>(chk >> 8);
    f[len + 6] = static_cast<std::uint8_t>(chk & 0xFF);
    f[len + 7] = kEtx;
    return f;
}

std::optional<DeviceAnswer> parseDeviceFrame(std::span<const std::uint8_t> m) {
    if (m.size() < kFramePayloadAt) return std::nullopt;
    DeviceAnswer a;
    // Only the low six bits are kept, so the +128 write mark in bit 7 is dropped.
    a.section = m[3] & 0x3F;
    a.declaredLength = static_cast<std::size_t>(m[1]) * 256 + m[2];
    const std::size_t available = m.size() - kFramePayloadAt;
    a.payload = m.subspan(kFramePayloadAt, std::min(a.declaredLength, available));
    return a;
}

}  // namespace dalv::link
