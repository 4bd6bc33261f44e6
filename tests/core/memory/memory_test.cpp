// A table that outgrows memory must end in EOutOfMemory, never in a crash or
// in the system killing the program.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "core/errors/Exceptions.h"
#include "core/memory/ChunkSupply.h"
#include "core/memory/MemoryGuard.h"
#include "core/rowstore/RowStore.h"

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

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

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

// Pages the process holds now, as the system counts them.
std::uint64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// A cleared table gives its memory back in the background; until then the
// system still counts it as used. A new table filled at once must be allowed
// what the old one held, not refused for memory on its way back.
TEST(MemoryExhaustion, MemoryOfAClearedTableCountsAsFreeForTheNext) {
  const std::uint64_t before = ResidentBytes();
  constexpr std::uint64_t kBudget = std::uint64_t{40} << 20;
  const ScopedAvailableMemory budget([&] {
    const std::uint64_t now = ResidentBytes();
    return MemoryGuard::kReserveBytes + kBudget - std::min(kBudget, now - std::min(now, before));
  });
  TRowStore store(8);
  const std::int32_t first = FillUntilRefused(store);
  ASSERT_GT(first, 100000);
  store.SetRowCount(0);
  const std::int32_t second = FillUntilRefused(store);
  // Refused for the old rows, it would hold none. A chunk made ready ahead
  // and not yet used when the budget runs out makes the two differ by a
  // chunk or so.
  ASSERT_GT(second, first / 2);
  EXPECT_EQ(store.Get(7, second - 1), "2095,123");
}

// Holds the supply thread's releases back for the test's length.
class HeldReleases {
 public:
  HeldReleases() { TChunkSupply::HoldReleasesForTesting(true); }
  ~HeldReleases() { Let(); }
  HeldReleases(const HeldReleases&) = delete;
  HeldReleases& operator=(const HeldReleases&) = delete;
  void Let() { TChunkSupply::HoldReleasesForTesting(false); }
};

// The same, with the memory on its way back held up (a supply thread that
// the scheduler does not run): growth does not wait for it for ever, it is
// refused, and the store works again once the memory is back.
TEST(MemoryExhaustion, MemoryHeldUpOnItsWayBackCountsAsUsed) {
  const std::uint64_t before = ResidentBytes();
  constexpr std::uint64_t kBudget = std::uint64_t{40} << 20;
  const ScopedAvailableMemory budget([&] {
    const std::uint64_t now = ResidentBytes();
    return MemoryGuard::kReserveBytes + kBudget - std::min(kBudget, now - std::min(now, before));
  });
  TRowStore store(8);
  HeldReleases held;
  const std::int32_t first = FillUntilRefused(store);
  ASSERT_GT(first, 100000);
  store.SetRowCount(0);
  // On another thread, so that a wait with no end fails the test instead of
  // hanging it.
  auto refill = std::async(std::launch::async, [&store] { return FillUntilRefused(store); });
  if (refill.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    held.Let();
    refill.wait();
    FAIL() << "growth waited for the held memory";
  }
  EXPECT_LT(refill.get(), first / 2);
  held.Let();
  store.SetRowCount(0);
  EXPECT_GT(FillUntilRefused(store), first / 2);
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

// ---------------------------------------------------------------- the guard's rule

// The figures a machine reports, all injected; the guard must allow exactly
// `room` bytes of growth, and refuse one byte more.
struct GuardCase {
  const char* name;
  std::uint64_t total;
  std::uint64_t available;
  std::optional<MemoryGuard::TGroupMemory> group;
  std::uint64_t room;
};

void PrintTo(const GuardCase& c, std::ostream* os) {
  *os << c.name << " {total " << c.total / kMiB << " MiB, available " << c.available / kMiB << " MiB";
  if (c.group) *os << ", group limit " << c.group->Limit / kMiB << " MiB, room " << c.group->Room / kMiB << " MiB";
  *os << "}";
}

class MachineFigures {
 public:
  explicit MachineFigures(const GuardCase& c) {
    MemoryGuard::SetTotalSourceForTesting([total = c.total] { return total; });
    MemoryGuard::SetAvailableSourceForTesting([available = c.available] { return available; });
    MemoryGuard::SetGroupSourceForTesting([group = c.group] { return group; });
  }
  ~MachineFigures() {
    MemoryGuard::SetTotalSourceForTesting({});
    MemoryGuard::SetAvailableSourceForTesting({});
    MemoryGuard::SetGroupSourceForTesting({});
  }
  MachineFigures(const MachineFigures&) = delete;
  MachineFigures& operator=(const MachineFigures&) = delete;
};

class GuardRule : public ::testing::TestWithParam<GuardCase> {};

TEST_P(GuardRule, AllowsWhatFitsWithTheReserveKeptAndNoMore) {
  const GuardCase& c = GetParam();
  const MachineFigures figures(c);
  if (c.room > 0) {
    EXPECT_NO_THROW(MemoryGuard::Require(c.room));
  }
  EXPECT_THROW(MemoryGuard::Require(c.room + 1), EOutOfMemory);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, GuardRule,
    ::testing::Values(
        // 1/64 of 2 GiB is kept: a small run fits in 200 MiB.
        GuardCase{"SmallMachineWithLittleAvailable", 2 * kGiB, 200 * kMiB, std::nullopt, 168 * kMiB},
        GuardCase{"ReserveScalesWithTheMachine", 8 * kGiB, 1 * kGiB, std::nullopt, 1 * kGiB - 128 * kMiB},
        GuardCase{"ReserveCappedOnALargeMachine", 64 * kGiB, 300 * kMiB, std::nullopt, 44 * kMiB},
        GuardCase{"LeastReserveOnATinyMachine", 256 * kMiB, 20 * kMiB, std::nullopt, 4 * kMiB},
        GuardCase{"LessAvailableThanTheReserve", 2 * kGiB, 31 * kMiB, std::nullopt, 0},
        // The group's limit is the machine; its room is what is available.
        GuardCase{"GroupLimitBelowTheSystem", 24 * kGiB, 20 * kGiB, MemoryGuard::TGroupMemory{512 * kMiB, 100 * kMiB},
                  84 * kMiB},
        GuardCase{"GroupWithMoreRoomThanTheSystem", 2 * kGiB, 200 * kMiB, MemoryGuard::TGroupMemory{8 * kGiB, 8 * kGiB},
                  168 * kMiB},
        GuardCase{"GroupFull", 24 * kGiB, 20 * kGiB, MemoryGuard::TGroupMemory{1 * kGiB, 0}, 0}),
    [](const ::testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

TEST(GuardRule, UnknownFiguresKeepTheLargestReserve) {
  const ScopedAvailableMemory available([] { return MemoryGuard::kReserveBytes + kMiB; });
  EXPECT_EQ(MemoryGuard::ReserveBytes(), MemoryGuard::kReserveBytes);
  EXPECT_NO_THROW(MemoryGuard::Require(kMiB));
  EXPECT_THROW(MemoryGuard::Require(kMiB + 1), EOutOfMemory);
}

// ---------------------------------------------------------------- control groups

// A file tree as /proc and /sys/fs/cgroup show it; paths are below a root.
struct GroupCase {
  const char* name;
  std::map<std::string, std::string> files;
  std::optional<MemoryGuard::TGroupMemory> expected;
};

void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

class GroupFiles : public ::testing::TestWithParam<GroupCase> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/memory_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_root = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
  }
  std::string m_root;
};

TEST_P(GroupFiles, GiveTheLowestLimitAndTheLeastRoom) {
  for (const auto& [path, text] : GetParam().files) {
    std::filesystem::create_directories(std::filesystem::path(m_root + path).parent_path());
    std::ofstream(m_root + path) << text;
  }
  const std::optional<MemoryGuard::TGroupMemory> group = MemoryGuard::ReadGroupMemory(m_root);
  const std::optional<MemoryGuard::TGroupMemory>& expected = GetParam().expected;
  ASSERT_EQ(group.has_value(), expected.has_value());
  if (expected) {
    EXPECT_EQ(group->Limit / kMiB, expected->Limit / kMiB);
    EXPECT_EQ(group->Limit, expected->Limit);
    EXPECT_EQ(group->Room, expected->Room);
  }
}

const std::string kV2Mount = "30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
const std::string kHybridMounts =
    "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
    "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
const std::string kV1NoLimit = "9223372036854771712\n";

INSTANTIATE_TEST_SUITE_P(
    Trees, GroupFiles,
    ::testing::Values(
        // The file cache the group can drop is not counted as used.
        GroupCase{"V2OwnGroup",
                  {{"/proc/self/mountinfo", kV2Mount},
                   {"/proc/self/cgroup", "0::/user.slice/app.scope\n"},
                   {"/sys/fs/cgroup/user.slice/app.scope/memory.max", "536870912\n"},
                   {"/sys/fs/cgroup/user.slice/app.scope/memory.current", "104857600\n"},
                   {"/sys/fs/cgroup/user.slice/app.scope/memory.stat", "anon 90000000\ninactive_file 4194304\n"},
                   {"/sys/fs/cgroup/user.slice/memory.max", "max\n"}},
                  MemoryGuard::TGroupMemory{512 * kMiB, 416 * kMiB}},
        GroupCase{"V2WithoutLimits",
                  {{"/proc/self/mountinfo", kV2Mount},
                   {"/proc/self/cgroup", "0::/user.slice/app.scope\n"},
                   {"/sys/fs/cgroup/user.slice/app.scope/memory.max", "max\n"},
                   {"/sys/fs/cgroup/user.slice/app.scope/memory.current", "104857600\n"},
                   {"/sys/fs/cgroup/user.slice/memory.max", "max\n"}},
                  std::nullopt},
        // A limit higher up binds every group below it.
        GroupCase{"V2ParentLimit",
                  {{"/proc/self/mountinfo", kV2Mount},
                   {"/proc/self/cgroup", "0::/user.slice/app.scope\n"},
                   {"/sys/fs/cgroup/user.slice/app.scope/memory.max", "1073741824\n"},
                   {"/sys/fs/cgroup/user.slice/app.scope/memory.current", "104857600\n"},
                   {"/sys/fs/cgroup/user.slice/memory.max", "268435456\n"},
                   {"/sys/fs/cgroup/user.slice/memory.current", "209715200\n"}},
                  MemoryGuard::TGroupMemory{256 * kMiB, 56 * kMiB}},
        GroupCase{"V2OverTheLimit",
                  {{"/proc/self/mountinfo", kV2Mount},
                   {"/proc/self/cgroup", "0::/app\n"},
                   {"/sys/fs/cgroup/app/memory.max", "268435456\n"},
                   {"/sys/fs/cgroup/app/memory.current", "300000000\n"}},
                  MemoryGuard::TGroupMemory{256 * kMiB, 0}},
        // Memory under v1, the other controllers under v2, as on many hosts.
        GroupCase{"V1MemoryController",
                  {{"/proc/self/mountinfo", kHybridMounts},
                   {"/proc/self/cgroup", "5:cpu,cpuacct:/\n4:memory:/docker/abc\n0::/\n"},
                   {"/sys/fs/cgroup/memory/docker/abc/memory.limit_in_bytes", "536870912\n"},
                   {"/sys/fs/cgroup/memory/docker/abc/memory.usage_in_bytes", "314572800\n"},
                   {"/sys/fs/cgroup/memory/docker/abc/memory.stat",
                    "cache 1\ninactive_file 5\ntotal_inactive_file 104857600\n"},
                   {"/sys/fs/cgroup/memory/docker/memory.limit_in_bytes", kV1NoLimit},
                   {"/sys/fs/cgroup/memory/memory.limit_in_bytes", kV1NoLimit}},
                  MemoryGuard::TGroupMemory{512 * kMiB, 312 * kMiB}},
        GroupCase{"V1WithoutLimits",
                  {{"/proc/self/mountinfo", kHybridMounts},
                   {"/proc/self/cgroup", "4:memory:/process_api/c855\n0::/\n"},
                   {"/sys/fs/cgroup/memory/process_api/c855/memory.limit_in_bytes", kV1NoLimit},
                   {"/sys/fs/cgroup/memory/process_api/c855/memory.usage_in_bytes", "5632000\n"},
                   {"/sys/fs/cgroup/memory/process_api/memory.limit_in_bytes", kV1NoLimit},
                   {"/sys/fs/cgroup/memory/memory.limit_in_bytes", kV1NoLimit}},
                  std::nullopt},
        // A container whose mount shows its own group as the top.
        GroupCase{"V1GroupAtTheTopOfTheMount",
                  {{"/proc/self/mountinfo",
                    "36 32 0:33 /docker/abc /sys/fs/cgroup/memory ro,nosuid - cgroup cgroup rw,memory\n"},
                   {"/proc/self/cgroup", "4:memory:/docker/abc\n"},
                   {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "536870912\n"},
                   {"/sys/fs/cgroup/memory/memory.usage_in_bytes", "104857600\n"}},
                  MemoryGuard::TGroupMemory{512 * kMiB, 412 * kMiB}},
        GroupCase{"MountPointWithABlank",
                  {{"/proc/self/mountinfo", "30 23 0:26 / /mnt/my\\040groups rw - cgroup2 cgroup2 rw\n"},
                   {"/proc/self/cgroup", "0::/app\n"},
                   {"/mnt/my groups/app/memory.max", "536870912\n"},
                   {"/mnt/my groups/app/memory.current", "0\n"}},
                  MemoryGuard::TGroupMemory{512 * kMiB, 512 * kMiB}},
        GroupCase{"NoControlGroups", {{"/proc/self/mountinfo", ""}, {"/proc/self/cgroup", ""}}, std::nullopt}),
    [](const ::testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

}  // namespace
