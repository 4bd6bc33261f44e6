#include "core/MemoryGuard.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "core/Exceptions.h"

namespace MemoryGuard {
namespace {

std::function<std::uint64_t()>& Source() {
  static std::function<std::uint64_t()> source;
  return source;
}

std::uint64_t ReadMemAvailable() {
  std::FILE* f = std::fopen("/proc/meminfo", "re");
  if (f == nullptr) return std::numeric_limits<std::uint64_t>::max();
  char line[256];
  std::uint64_t kib = std::numeric_limits<std::uint64_t>::max() / 1024;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned long long value = 0;
    if (std::sscanf(line, "MemAvailable: %llu kB", &value) == 1) {
      kib = value;
      break;
    }
  }
  std::fclose(f);
  return kib * 1024;
}

}  // namespace

std::uint64_t AvailableBytes() {
  if (Source()) return Source()();
  return ReadMemAvailable();
}

void Require(std::size_t bytes) {
  const std::uint64_t available = AvailableBytes();
  if (available < kReserveBytes || available - kReserveBytes < bytes) throw EOutOfMemory();
}

void SetAvailableSourceForTesting(std::function<std::uint64_t()> source) { Source() = std::move(source); }

}  // namespace MemoryGuard
