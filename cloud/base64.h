// Base64 of the cloud session's text messages and handshake values.
//
// The encoder is standard base64 (A-Z a-z 0-9 + /, "=" padding, no line
// breaks). The decoder is lenient and bounded: it reads whole groups of four
// characters only, never rejects a character (one outside the alphabet
// counts as 0), takes the byte count of a group from where its "=" stands,
// and never writes past the output it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Length of the base64 text of `size` bytes.
constexpr std::size_t B64EncodedSize(std::size_t size) { return 4 * ((size + 2) / 3); }

// Encodes `size` bytes of `in` into `out`. Returns the number of characters
// written, B64EncodedSize(size); writes nothing and returns 0 when that does
// not fit `outCapacity`.
std::size_t B64Encode(const std::uint8_t* in, std::size_t size, char* out, std::size_t outCapacity);

std::string B64Encode(std::span<const std::uint8_t> in);
std::string B64Encode(std::string_view in);

// Decodes size / 4 groups of four characters of `in` (a shorter remainder is
// ignored). A group gives one byte when its third character is "=", two when
// only its fourth is, three otherwise. Output stops at `outCapacity` bytes.
// Returns the number of bytes written.
std::size_t B64Decode(const char* in, std::size_t size, std::uint8_t* out, std::size_t outCapacity);

std::vector<std::uint8_t> B64Decode(std::string_view in);
