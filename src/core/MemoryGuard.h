#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Linux may overcommit memory and kill the process instead of failing an
// allocation. Large growth therefore asks first: when the system reports less
// available memory than the growth plus a reserve, EOutOfMemory is thrown.
namespace MemoryGuard {

// Throws EOutOfMemory when `bytes` more would leave less than the reserve.
void Require(std::size_t bytes);

// Bytes the system reports as available (MemAvailable), or SIZE_MAX when unknown.
std::uint64_t AvailableBytes();

// Tests inject a figure in place of the system's.
void SetAvailableSourceForTesting(std::function<std::uint64_t()> source);

inline constexpr std::uint64_t kReserveBytes = std::uint64_t{256} << 20;

}  // namespace MemoryGuard
