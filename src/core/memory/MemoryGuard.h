#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Linux may overcommit memory and kill the process instead of failing an
// allocation. Large growth therefore asks first, and is refused with
// EOutOfMemory when it would leave less than a reserve of what is available.
//
// What is available is the least of what the system reports (MemAvailable)
// and, when the program's control group or a group above it has a memory
// limit, the room left under that limit. The reserve scales with the
// machine, which is the smaller of the memory installed and the group's
// limit: 1/64 of it, no less than 16 MiB and no more than 256 MiB. Growth
// that fits in what is available with the reserve kept is never refused.
namespace MemoryGuard {

// Throws EOutOfMemory when `bytes` more would leave less than the reserve.
void Require(std::size_t bytes);

inline constexpr std::uint64_t kReserveBytes = std::uint64_t{256} << 20;  // the most ever kept
inline constexpr std::uint64_t kLeastReserveBytes = std::uint64_t{16} << 20;
inline constexpr std::uint64_t kReserveShare = 64;  // reserve = machine / 64

// Bytes available to the program, or UINT64_MAX when unknown.
std::uint64_t AvailableBytes();
// The memory of the machine as the program sees it, or UINT64_MAX.
std::uint64_t TotalBytes();
// What growth leaves free: the reserve for TotalBytes().
std::uint64_t ReserveBytes();

// A control group's memory as it bears on the program: the lowest limit on
// the way from its own group to the root, and the room left under the
// limits (each limit less what its group uses, the file cache it can drop
// not counted as used; the least over the groups).
struct TGroupMemory {
  std::uint64_t Limit;
  std::uint64_t Room;
};

// Reads the program's control groups below `root` ("" for the real file
// system): /proc/self/cgroup and /proc/self/mountinfo for where they are,
// then cgroup v2 memory.max against memory.current, or cgroup v1
// memory.limit_in_bytes against memory.usage_in_bytes, with memory.stat for
// the file cache. Nothing when no group sets a limit.
std::optional<TGroupMemory> ReadGroupMemory(const std::string& root = "");

// Tests inject the figures the guard reads. While any is injected, those
// not injected count as unknown (no limit), so that a test does not depend
// on the machine it runs on.
void SetAvailableSourceForTesting(std::function<std::uint64_t()> source);
void SetTotalSourceForTesting(std::function<std::uint64_t()> source);
void SetGroupSourceForTesting(std::function<std::optional<TGroupMemory>()> source);

}  // namespace MemoryGuard
