// A table that outgrows memory must end in EOutOfMemory, never in a crash or
// in the system killing the program.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "core/Exceptions.h"
#include "core/MemoryGuard.h"
#include "core/RowStore.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Fills rows like a run does until the store refuses; returns the rows held.
std::int32_t FillUntilRefused(TRowStore& store) {
  const std::string cell = "2095,123";
  for (std::int32_t r = 0;; ++r) {
    try {
      store.SetRowCount(r + 1);
      for (int c = 0; c < store.ColumnCount(); ++c) store.Set(c, r, cell);
    } catch (const EOutOfMemory& e) {
      EXPECT_STREQ(e.what(), "Out of memory");
      return r;
    }
  }
}

class ScopedAvailableMemory {
 public:
  explicit ScopedAvailableMemory(std::function<std::uint64_t()> source) {
    MemoryGuard::SetAvailableSourceForTesting(std::move(source));
  }
  ~ScopedAvailableMemory() { MemoryGuard::SetAvailableSourceForTesting({}); }
  ScopedAvailableMemory(const ScopedAvailableMemory&) = delete;
  ScopedAvailableMemory& operator=(const ScopedAvailableMemory&) = delete;
};

TEST(MemoryExhaustion, StoreStopsWhenTheSystemReportsTooLittleMemory) {
  TRowStore store(8);
  constexpr std::uint64_t kBudget = std::uint64_t{40} << 20;
  const ScopedAvailableMemory budget(
      [&] { return MemoryGuard::kReserveBytes + kBudget - std::min<std::uint64_t>(kBudget, store.AllocatedBytes()); });
  const std::int32_t rows = FillUntilRefused(store);
  EXPECT_GT(rows, 100000);
  EXPECT_LE(store.AllocatedBytes(), kBudget);
  // What was stored stays readable, and the store still works after a shrink.
  EXPECT_EQ(store.Get(7, rows - 1), "2095,123");
  store.SetRowCount(0);
  store.SetRowCount(1);
  store.Set(0, 0, "1");
  EXPECT_EQ(store.Get(0, 0), "1");
}

TEST(MemoryExhaustion, StoreStopsCleanlyWhenAllocationFails) {
  if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Room for about a gigabyte more than the process holds now.
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    FILE* status = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (status == nullptr || std::fscanf(status, "%lu", &pages) != 1) _exit(3);
    std::fclose(status);
    limit.rlim_cur = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{1} << 30);
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(4);
    TRowStore store(8);
    const std::int32_t rows = FillUntilRefused(store);
    const bool readable = rows > 1000000 && store.Get(7, rows - 1) == "2095,123";
    _exit(readable ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
