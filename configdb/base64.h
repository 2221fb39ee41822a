// Base64 (RFC 4648): the alphabet A-Z a-z 0-9 + /, "=" padding, no line
// breaks. The one codec of the programs: the "raw" image of a JSON export,
// the cloud session's handshake values and text messages, and the
// simulator's relay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dalv::configdb {

// Length of the base64 text of `size` bytes.
constexpr std::size_t base64EncodedSize(std::size_t size) { return 4 * ((size + 2) / 3); }

std::string base64Encode(std::span<const std::uint8_t> bytes);
std::string base64Encode(std::string_view bytes);

// Strict decoding: whole groups of four characters of the alphabet, "=" only
// as the padding that ends the text (one or two), and the bits a padded
// group leaves over all zero, so that only what base64Encode makes is taken.
// nullopt for anything else.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace dalv::configdb
