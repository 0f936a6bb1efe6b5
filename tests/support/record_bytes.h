#pragma once
// Small helpers for tests of record files: the error a block raises, a
// recognisable byte pattern, and byte views of a buffer.

#include <cstddef>
#include <cstdint>
#include <span>

#include "failure/fatal.h"
#include "support/host_files.h"

namespace qwk::test {

// The error number a block raises, or 0.
template <typename Block>
int errorOf(Block&& block) {
  try {
    block();
  } catch (const failure::FatalError& error) {
    return error.errorNumber;
  }
  return 0;
}

// Bytes 1 to 251 over and over: no zero byte, and no two records alike.
inline Bytes counting(std::size_t length) {
  Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251 + 1);
  return bytes;
}

inline std::span<std::byte> asBytes(Bytes& bytes) {
  return std::as_writable_bytes(std::span(bytes));
}
inline std::span<const std::byte> asBytes(const Bytes& bytes) {
  return std::as_bytes(std::span(bytes));
}

}  // namespace qwk::test
