#include "core/memory/MemoryGuard.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <string_view>
#include <vector>

#include "core/errors/Exceptions.h"

namespace MemoryGuard {
namespace {

constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();
// cgroup v1 writes "no limit" as the largest page-aligned 63-bit number;
// anything this large is no limit on any machine.
constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 60;

struct Sources {
  std::function<std::uint64_t()> available;
  std::function<std::uint64_t()> total;
  std::function<std::optional<TGroupMemory>()> group;
  bool Injected() const { return available || total || group; }
};

Sources& Injected() {
  static Sources sources;
  return sources;
}

// ---------------------------------------------------------------- files

std::optional<std::string> ReadText(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::uint64_t> ParseNumber(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> ReadNumber(const std::string& path) {
  const std::optional<std::string> text = ReadText(path);
  return text ? ParseNumber(*text) : std::nullopt;
}

// The values of "<key> <number>" for each of `keys`, in one reading of a
// file of such lines (/proc/meminfo in kB, memory.stat in bytes).
template <std::size_t N>
std::array<std::optional<std::uint64_t>, N> ReadKeyed(const std::string& path,
                                                      const std::array<std::string_view, N>& keys) {
  std::array<std::optional<std::uint64_t>, N> values;
  std::array<bool, N> seen{};  // the first line of a key counts
  std::size_t found = 0;
  std::ifstream in(path);
  for (std::string line; found < N && std::getline(in, line);) {
    for (std::size_t k = 0; k < N; ++k) {
      const std::string_view key = keys[k];
      if (seen[k] || line.size() <= key.size() || line.compare(0, key.size(), key) != 0) continue;
      std::string_view rest = std::string_view(line).substr(key.size());
      if (rest.front() != ' ' && rest.front() != ':') continue;
      seen[k] = true;
      ++found;
      const std::size_t value = rest.find_first_not_of(": \t");
      if (value == std::string_view::npos) break;
      rest.remove_prefix(value);
      values[k] = ParseNumber(rest.substr(0, rest.find(' ')));
      break;
    }
  }
  return values;
}

std::optional<std::uint64_t> ReadKeyed(const std::string& path, std::string_view key) {
  return ReadKeyed<1>(path, {key})[0];
}

struct MemInfoFigures {
  std::uint64_t available = kUnknown;
  std::uint64_t total = kUnknown;
};

// MemAvailable and MemTotal, in one reading of /proc/meminfo.
MemInfoFigures MemInfo() {
  const auto kib = ReadKeyed<2>("/proc/meminfo", {"MemAvailable", "MemTotal"});
  const auto bytes = [](const std::optional<std::uint64_t>& k) {
    return k && *k < kUnknown / 1024 ? *k * 1024 : kUnknown;
  };
  return {bytes(kib[0]), bytes(kib[1])};
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Mount points in mountinfo write blanks and backslashes as octal escapes.
std::string Unescape(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (digits.size() == 3 &&
          std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// ---------------------------------------------------------------- control groups

enum class Version { V1, V2 };

struct Hierarchy {
  Version version;
  std::string mountRoot;   // the group that the mount shows at its top
  std::string mountPoint;  // where it is mounted
};

// The cgroup v2 hierarchy and the v1 hierarchy of the memory controller, as
// mounted.
std::vector<Hierarchy> MountedHierarchies(const std::string& root) {
  std::vector<Hierarchy> found;
  std::ifstream in(root + "/proc/self/mountinfo");
  for (std::string line; std::getline(in, line);) {
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    const std::vector<std::string_view> left = Split(std::string_view(line).substr(0, dash), ' ');
    const std::vector<std::string_view> right = Split(std::string_view(line).substr(dash + 3), ' ');
    if (left.size() < 5 || right.size() < 3) continue;
    Version version;
    if (right[0] == "cgroup2") {
      version = Version::V2;
    } else if (right[0] == "cgroup") {
      const std::vector<std::string_view> options = Split(right[2], ',');
      if (std::find(options.begin(), options.end(), "memory") == options.end()) continue;
      version = Version::V1;
    } else {
      continue;
    }
    found.push_back({version, Unescape(left[3]), root + Unescape(left[4])});
  }
  return found;
}

// The program's group in each hierarchy, from /proc/self/cgroup: "0::/path"
// for v2, "<id>:<controllers>:/path" with "memory" among the controllers for
// v1.
std::optional<std::string> OwnGroup(const std::string& root, Version version) {
  std::ifstream in(root + "/proc/self/cgroup");
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string_view controllers = std::string_view(line).substr(first + 1, second - first - 1);
    const bool match = version == Version::V2 ? line.compare(0, first, "0") == 0 && controllers.empty() : [&] {
      const auto names = Split(controllers, ',');
      return std::find(names.begin(), names.end(), "memory") != names.end();
    }();
    if (match) return line.substr(second + 1);
  }
  return std::nullopt;
}

struct GroupFiles {
  const char* limit;
  const char* usage;
  const char* inactiveFile;  // key in memory.stat
};

constexpr GroupFiles kV1Files = {"memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file"};
constexpr GroupFiles kV2Files = {"memory.max", "memory.current", "inactive_file"};

// Walks from the program's group up to the top of the mount, keeping the
// lowest limit and the least room.
void AddHierarchy(const Hierarchy& hierarchy, const std::string& group, std::optional<TGroupMemory>& result) {
  const GroupFiles& files = hierarchy.version == Version::V2 ? kV2Files : kV1Files;
  // A group outside what the mount shows (another namespace): only the
  // mount's own top can be read.
  std::string relative;
  if (hierarchy.mountRoot == "/") {
    relative = group;
  } else if (group.starts_with(hierarchy.mountRoot) &&
             (group.size() == hierarchy.mountRoot.size() || group[hierarchy.mountRoot.size()] == '/')) {
    relative = group.substr(hierarchy.mountRoot.size());
  }
  while (!relative.empty() && relative.back() == '/') relative.pop_back();
  for (;;) {
    const std::string dir = hierarchy.mountPoint + relative + "/";
    const std::optional<std::uint64_t> limit = ReadNumber(dir + files.limit);  // "max" reads as none
    if (limit && *limit < kNoLimit) {
      const std::uint64_t usage = ReadNumber(dir + files.usage).value_or(0);
      const std::uint64_t cache = ReadKeyed(dir + "memory.stat", files.inactiveFile).value_or(0);
      const std::uint64_t used = usage > cache ? usage - cache : 0;
      const std::uint64_t room = *limit > used ? *limit - used : 0;
      if (!result) result = TGroupMemory{*limit, room};
      result->Limit = std::min(result->Limit, *limit);
      result->Room = std::min(result->Room, room);
    }
    if (relative.empty()) return;
    relative.resize(relative.rfind('/'));
  }
}

// ---------------------------------------------------------------- figures

struct Figures {
  std::uint64_t available;
  std::uint64_t total;
};

Figures Read() {
  const Sources& injected = Injected();
  const bool testing = injected.Injected();
  const std::optional<TGroupMemory> group =
      testing ? (injected.group ? injected.group() : std::nullopt) : ReadGroupMemory();
  Figures figures{};
  if (testing) {
    figures.available = injected.available ? injected.available() : kUnknown;
    figures.total = injected.total ? injected.total() : kUnknown;
  } else {
    const MemInfoFigures system = MemInfo();
    figures.available = system.available;
    figures.total = system.total;
  }
  if (group) {
    figures.available = std::min(figures.available, group->Room);
    figures.total = std::min(figures.total, group->Limit);
  }
  return figures;
}

std::uint64_t ReserveFor(std::uint64_t total) {
  return std::clamp(total / kReserveShare, kLeastReserveBytes, kReserveBytes);
}

struct PlacedGroup {
  Hierarchy hierarchy;
  std::string group;  // the program's, in that hierarchy
};

std::vector<PlacedGroup> FindGroups(const std::string& root) {
  std::vector<PlacedGroup> found;
  for (Hierarchy& hierarchy : MountedHierarchies(root)) {
    std::optional<std::string> group = OwnGroup(root, hierarchy.version);
    if (group) found.push_back({std::move(hierarchy), std::move(*group)});
  }
  return found;
}

// A growing table checks memory every few thousand rows, on the thread that
// runs the window, and reading mountinfo was most of a check. So where the
// groups are is found again only when /proc/self/cgroup reads differently
// (the program was moved to another group); the control group file systems
// are not expected to be mounted anew while the program runs.
std::vector<PlacedGroup> LiveGroups() {
  static std::mutex mutex;
  static std::optional<std::string> placement;
  static std::vector<PlacedGroup> groups;
  std::optional<std::string> now = ReadText("/proc/self/cgroup");
  const std::lock_guard<std::mutex> lock(mutex);
  if (!now || now != placement) {
    groups = FindGroups("");
    placement = std::move(now);
  }
  return groups;
}

}  // namespace

std::optional<TGroupMemory> ReadGroupMemory(const std::string& root) {
  std::optional<TGroupMemory> result;
  for (const PlacedGroup& placed : root.empty() ? LiveGroups() : FindGroups(root)) {
    AddHierarchy(placed.hierarchy, placed.group, result);
  }
  return result;
}

std::uint64_t AvailableBytes() { return Read().available; }

std::uint64_t TotalBytes() { return Read().total; }

std::uint64_t ReserveBytes() { return ReserveFor(TotalBytes()); }

void Require(std::size_t bytes) {
  const Figures figures = Read();
  const std::uint64_t reserve = ReserveFor(figures.total);
  if (figures.available < reserve || figures.available - reserve < bytes) throw EOutOfMemory();
}

void SetAvailableSourceForTesting(std::function<std::uint64_t()> source) { Injected().available = std::move(source); }

void SetTotalSourceForTesting(std::function<std::uint64_t()> source) { Injected().total = std::move(source); }

void SetGroupSourceForTesting(std::function<std::optional<TGroupMemory>()> source) {
  Injected().group = std::move(source);
}

}  // namespace MemoryGuard
