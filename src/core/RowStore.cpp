#include "core/RowStore.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "core/Exceptions.h"
#include "core/MemoryGuard.h"

namespace {

// What a cell holds, four bits. Numbers are kept as the integer their digits
// spell: for the three-decimal kinds, thousandths.
enum Kind : std::uint8_t {
  kEmpty = 0,
  kInteger = 1,          // "0", "17": digits, no leading zero
  kNegativeInteger = 2,  // "-17"
  kComma = 3,            // ",500", "12,000": digits (none for 0), ',', three digits
  kNegativeComma = 4,
  kPoint = 5,  // the same with '.'
  kNegativePoint = 6,
  kInf = 7,
  kNegativeInf = 8,
  kNan = 9,
  kText = 10,       // anything else: length, then the bytes
  kRowNumber = 11,  // the row's own index in digits, as a column of row numbers holds
};

// The first byte of a record: the shape's number in the store's table, or
// kExplicit when the kinds follow as four-bit values; kMoved when the row's
// current record lies elsewhere (the old one stays for walking the group).
constexpr std::uint8_t kExplicit = 0x7F;
constexpr std::uint8_t kMoved = 0x80;
constexpr std::size_t kMaxShapes = kExplicit;  // numbers 0 .. 0x7E
// Shape 0 is the row whose cells are all empty.
constexpr std::uint8_t kEmptyRow = 0;
// Columns whose kinds fit the 64-bit shape key.
constexpr int kMaxShapeColumns = 16;
// Integer digits that always fit 64 bits: 19; with three decimals, 16.
constexpr std::size_t kMaxIntegerDigits = 19;
constexpr std::size_t kMaxDecimalDigits = 16;

// The value of decimal digits, or false when one is not a digit. A plain
// loop without early exits: it beat word-at-a-time parsing here, whose
// branches on the length cost more than the digits.
bool ParseDigits(const char* p, std::size_t n, std::uint64_t& value) {
  std::uint64_t v = 0;
  bool bad = false;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned d = static_cast<unsigned char>(p[i]) - unsigned{'0'};
    bad |= d > 9;
    v = v * 10 + d;
  }
  value = v;
  return !bad;
}

std::uint8_t Classify(std::string_view text, std::int32_t row, std::uint64_t& value) {
  const std::size_t n = text.size();
  if (n == 0) return kEmpty;
  const char* s = text.data();
  const bool negative = s[0] == '-';
  const std::size_t start = negative ? 1 : 0;
  // "#.##0": digits (none for values below 1, never a leading zero), the
  // separator, three decimals. The common case, tried first.
  if (n >= start + 4 && (s[n - 4] == ',' || s[n - 4] == '.')) {
    const std::size_t digits = n - 4 - start;
    const auto decimal = [s, n](std::size_t back) { return static_cast<unsigned char>(s[n - back]) - unsigned{'0'}; };
    const unsigned d1 = decimal(3);
    const unsigned d2 = decimal(2);
    const unsigned d3 = decimal(1);
    std::uint64_t whole = 0;
    if (digits > kMaxDecimalDigits || (digits > 0 && s[start] == '0') || !ParseDigits(s + start, digits, whole) ||
        d1 > 9 || d2 > 9 || d3 > 9) {
      return kText;
    }
    value = whole * 1000 + d1 * 100 + d2 * 10 + d3;
    if (s[n - 4] == ',') return negative ? kNegativeComma : kComma;
    return negative ? kNegativePoint : kPoint;
  }
  if (n - start == 3) {
    if (std::memcmp(s + start, "INF", 3) == 0) return negative ? kNegativeInf : kInf;
    if (!negative && std::memcmp(s, "NAN", 3) == 0) return kNan;
  }
  // Plain integers; "007" and "-" are other texts.
  const std::size_t digits = n - start;
  if (digits == 0 || digits > kMaxIntegerDigits || (s[start] == '0' && digits > 1)) return kText;
  if (!ParseDigits(s + start, digits, value)) return kText;
  if (negative) return kNegativeInteger;
  return value == static_cast<std::uint64_t>(row) ? kRowNumber : kInteger;
}

bool HasValue(std::uint8_t kind) { return kind >= kInteger && kind <= kNegativePoint; }

// Unsigned LEB128: seven bits a byte, low bits first.
std::byte* PutVarint(std::byte* out, std::uint64_t v) {
  while (v >= 0x80) {
    *out++ = static_cast<std::byte>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  *out++ = static_cast<std::byte>(v);
  return out;
}

const std::byte* GetVarint(const std::byte* in, std::uint64_t& v) {
  v = 0;
  for (int shift = 0;; shift += 7) {
    const auto b = std::to_integer<std::uint64_t>(*in++);
    v |= (b & 0x7F) << shift;
    if (b < 0x80) return in;
  }
}

std::size_t VarintBytes(std::uint64_t v) {
  std::size_t bytes = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++bytes;
  }
  return bytes;
}

std::size_t FieldBytes(std::uint8_t kind, std::uint64_t value, std::string_view text) {
  if (HasValue(kind)) return VarintBytes(value);
  if (kind == kText) return VarintBytes(text.size()) + text.size();
  return 0;
}

// The same as PutVarint for values below 2^56, with one store: `out` must
// have eight bytes of room.
std::byte* PutVarintInRoom(std::byte* out, std::uint64_t v) {
  if (std::endian::native != std::endian::little || v >= (std::uint64_t{1} << 56)) return PutVarint(out, v);
  const int bytes = (70 - std::countl_zero(v | 1)) / 7;
  std::uint64_t spread = 0;
  for (int k = 0; k < 8; ++k) spread |= (v << k) & (std::uint64_t{0x7F} << (8 * k));
  spread |= 0x8080808080808080U & ((std::uint64_t{1} << (8 * (bytes - 1))) - 1);
  std::memcpy(out, &spread, 8);
  return out + bytes;
}

std::byte* PutField(std::byte* out, std::uint8_t kind, std::uint64_t value, std::string_view text) {
  if (HasValue(kind)) return PutVarint(out, value);
  if (kind == kText) {
    out = PutVarint(out, text.size());
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    return out + text.size();
  }
  return out;
}

const std::byte* SkipField(const std::byte* in, std::uint8_t kind) {
  if (HasValue(kind)) {
    while (std::to_integer<unsigned>(*in) >= 0x80) ++in;
    return in + 1;
  }
  if (kind == kText) {
    std::uint64_t n = 0;
    in = GetVarint(in, n);
    return in + n;
  }
  return in;
}

// Decimal digits of v, right-aligned before `end`; returns where they start.
// Two digits a step.
char* PutDigits(char* end, std::uint64_t v) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  while (v >= 100) {
    const auto pair = static_cast<std::size_t>(v % 100) * 2;
    v /= 100;
    end -= 2;
    std::memcpy(end, kPairs + pair, 2);
  }
  if (v >= 10) {
    end -= 2;
    std::memcpy(end, kPairs + static_cast<std::size_t>(v) * 2, 2);
    return end;
  }
  *--end = static_cast<char>('0' + v);
  return end;
}

// The text of a field of `row`; numbers are written into `buffer` (32 bytes).
std::string_view DecodeField(const std::byte* in, std::uint8_t kind, std::int32_t row, char* buffer) {
  switch (kind) {
    case kRowNumber: {
      char* const end = buffer + 32;
      const char* begin = PutDigits(end, static_cast<std::uint64_t>(row));
      return {begin, static_cast<std::size_t>(end - begin)};
    }
    case kEmpty:
      return {};
    case kInf:
      return "INF";
    case kNegativeInf:
      return "-INF";
    case kNan:
      return "NAN";
    case kText: {
      std::uint64_t n = 0;
      in = GetVarint(in, n);
      return {reinterpret_cast<const char*>(in), static_cast<std::size_t>(n)};
    }
    default:
      break;
  }
  std::uint64_t v = 0;
  GetVarint(in, v);
  char* const end = buffer + 32;
  char* begin = end;
  if (kind == kInteger || kind == kNegativeInteger) {
    begin = PutDigits(end, v);
  } else {
    const auto thousandths = static_cast<unsigned>(v % 1000);
    *--begin = static_cast<char>('0' + thousandths % 10);
    *--begin = static_cast<char>('0' + thousandths / 10 % 10);
    *--begin = static_cast<char>('0' + thousandths / 100);
    *--begin = kind == kComma || kind == kNegativeComma ? ',' : '.';
    if (v >= 1000) begin = PutDigits(begin, v / 1000);
  }
  if (kind == kNegativeInteger || kind == kNegativeComma || kind == kNegativePoint) *--begin = '-';
  return {begin, static_cast<std::size_t>(end - begin)};
}

// The kinds of a record's cells: from the shape table or spelled out.
struct TKinds {
  std::uint64_t key = 0;
  const std::byte* spelled = nullptr;
  std::uint8_t operator[](int column) const {
    if (spelled == nullptr) return static_cast<std::uint8_t>((key >> (4 * column)) & 0xF);
    return static_cast<std::uint8_t>((std::to_integer<unsigned>(spelled[column / 2]) >> (4 * (column % 2))) & 0xF);
  }
};

std::size_t SpelledBytes(int columns) { return static_cast<std::size_t>(columns + 1) / 2; }

// A record's kinds; returns where its fields begin.
const std::byte* KindsOf(const std::byte* record, const std::vector<std::uint64_t>& shapes, int columns,
                         TKinds& kinds) {
  const unsigned id = std::to_integer<unsigned>(*record) & ~unsigned{kMoved};
  if (id == kExplicit) {
    kinds = {0, record + 1};
    return record + 1 + SpelledBytes(columns);
  }
  kinds = {shapes[id], nullptr};
  return record + 1;
}

// Chunks are whole huge pages on a huge-page boundary, marked for huge pages
// where the system offers them on request: one page fault per 2 MiB of rows
// instead of one per 4 KiB (a fault costs about as much either way).
constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

TRowStore::TChunk::TChunk(std::size_t bytes, bool huge)
    : m_bytes(nullptr), m_size((bytes + kHugePage - 1) / kHugePage * kHugePage) {
  void* mapped = mmap(nullptr, m_size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw EOutOfMemory();
  auto* const start = static_cast<std::byte*>(mapped);
  const auto address = reinterpret_cast<std::uintptr_t>(start);
  auto* const aligned = start + ((kHugePage - address % kHugePage) % kHugePage);
  // Give back what the alignment left over on either side.
  if (aligned != start) munmap(start, static_cast<std::size_t>(aligned - start));
  auto* const end = start + m_size + kHugePage;
  if (aligned + m_size != end) munmap(aligned + m_size, static_cast<std::size_t>(end - (aligned + m_size)));
  // Without transparent huge pages this fails harmlessly. The first write
  // to a huge page clears all 2 MiB of it, several milliseconds in a
  // virtual machine whose host backs fresh memory 4 KiB at a time: the
  // thread writing rows, which must handle events within a millisecond,
  // takes ordinary pages, cleared one at a time as it goes.
  madvise(aligned, m_size, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
  m_bytes = aligned;
}

void TRowStore::TChunk::NoHugePagesFrom(std::size_t from) {
  if (from < m_size) madvise(m_bytes + from, m_size - from, MADV_NOHUGEPAGE);
}

TRowStore::TChunk::~TChunk() {
  if (m_bytes != nullptr) munmap(m_bytes, m_size);
}

// One write a page, not madvise(MADV_POPULATE_WRITE): that holds the
// process's memory map lock for the whole chunk, which in a virtual machine
// whose host backs fresh memory 4 KiB at a time means 10 ms and more, and
// the thread writing rows waits as long on its next brk or mmap (seen:
// malloc growing the heap). A write fault locks only this chunk's mapping.
void TRowStore::TChunk::Populate(std::size_t from, std::size_t bytes) {
  const std::size_t end = std::min(m_size, from + bytes);
  for (std::size_t at = from; at < end; at += 4096) {
    *static_cast<volatile std::byte*>(m_bytes + at) = std::byte{0};
  }
}

// One chunk of kChunkBytes made ready at a time, and the chunks of a cleared
// table given back, on a thread of its own.
class TRowStore::TChunkSupply {
 public:
  TChunkSupply() : m_worker([this] { Work(); }) {}
  ~TChunkSupply() {
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_changed.notify_all();
    m_worker.join();
  }
  TChunkSupply(const TChunkSupply&) = delete;
  TChunkSupply& operator=(const TChunkSupply&) = delete;

  // The memory guard has been asked already.
  void Order() {
    m_held = kChunkBytes;
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_ordered = true;
    }
    m_changed.notify_all();
  }

  // The ready chunk, if there is one; never waits for one, nor for the lock.
  std::optional<TChunk> Take() {
    const std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    std::optional<TChunk> chunk = std::move(m_ready);
    m_ready.reset();
    if (chunk) m_held = 0;
    return chunk;
  }

  // The chunk ordered, being made or ready: memory taken or about to be,
  // which the writing thread's own growth must leave room for.
  std::size_t HeldBytes() const { return m_held; }

  // Gives the chunks back to the system on this thread, one at a time:
  // unmapping a large table takes milliseconds (2 ms a million rows here),
  // which a new run would otherwise spend before it handles any event.
  // Without memory for its list it takes none, and they stay with the caller.
  void Release(std::vector<TChunk>& chunks) {
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      try {
        m_released.reserve(m_released.size() + chunks.size());
      } catch (const std::bad_alloc&) {
        return;
      }
      for (TChunk& chunk : chunks) m_released.push_back(std::move(chunk));
      m_unreleased += chunks.size();
    }
    chunks.clear();
    m_changed.notify_all();
  }

  // Waits until every chunk handed to Release is back with the system; says
  // whether there was any to wait for.
  bool WaitReleased() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_unreleased == 0) return false;
    m_releasedAll.wait(lock, [this] { return m_unreleased == 0; });
    return true;
  }

  // Whether a huge page is cheap enough to clear in one piece. Learnt once,
  // by clearing one when the first table is made, before any run, where the
  // milliseconds it may take hold nothing up; unlearnt if a piece is slow.
  static std::atomic<bool>& HugeIsCheap() {
    static std::atomic<bool> cheap{ClearsHugePageQuickly()};
    return cheap;
  }

 private:
  void Work() {
#ifdef SCHED_IDLE
    // Clearing memory keeps a processor busy for milliseconds: any other
    // thread that wakes there (the X server, Qt's threads) goes first. Take()
    // never waits for its lock, so that it cannot hold up the thread writing
    // rows.
    const sched_param idle{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
#endif
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_changed.wait(lock, [this] { return m_stop || !m_released.empty() || (m_ordered && !m_ready); });
      if (m_stop) return;
      if (!m_released.empty()) {
        std::optional<TChunk> chunk = std::move(m_released.back());
        m_released.pop_back();
        lock.unlock();
        chunk.reset();
        std::this_thread::sleep_for(kPause);
        lock.lock();
        if (--m_unreleased == 0) m_releasedAll.notify_all();
        continue;
      }
      m_ordered = false;
      lock.unlock();
      std::optional<TChunk> chunk;
      try {
        chunk = Make();
      } catch (const EOutOfMemory&) {
        // The thread writing rows allocates for itself, and reports.
      }
      lock.lock();
      if (chunk) {
        m_ready = std::move(chunk);
      } else if (!m_ordered) {
        m_held = 0;
      }
    }
  }

  // A chunk made ready in pieces, with a pause after each: however the
  // scheduler places this thread, it never keeps a processor for longer
  // than one piece. The kernel (EEVDF) does not always run the thread
  // writing rows before it even though it is SCHED_IDLE: sharing a
  // processor, the writer was seen waiting 2 to 4 ms behind it, with the
  // other processor idle. A piece is one huge page where those are cheap,
  // else 16 ordinary pages: where clearing a huge page takes longer than an
  // event may wait (a virtual machine whose host backs fresh memory 4 KiB at
  // a time: 5 to 7 ms), chunks made ready ahead take ordinary pages.
  // Nothing when the supply is being closed meanwhile.
  std::optional<TChunk> Make() {
    std::atomic<bool>& hugeIsCheap = HugeIsCheap();
    const bool huge = hugeIsCheap.load();
    TChunk chunk(kChunkBytes, huge);
    std::size_t piece = huge ? kHugePage : kSmallPiece;
    for (std::size_t at = 0; at < chunk.Size();) {
      if (m_stop) return std::nullopt;
      const bool quick = PopulatedQuickly(chunk, at, piece);
      at += piece;
      if (!quick && piece == kHugePage) {
        hugeIsCheap = false;
        chunk.NoHugePagesFrom(at);
        piece = kSmallPiece;
      }
      std::this_thread::sleep_for(kPause);
    }
    return chunk;
  }

  static bool ClearsHugePageQuickly() {
    try {
      TChunk probe(kHugePage, true);
      return PopulatedQuickly(probe, 0, kHugePage);
    } catch (const EOutOfMemory&) {
      return false;
    }
  }

  // Populates a piece; says whether that took this thread no longer than an
  // event may wait.
  static bool PopulatedQuickly(TChunk& chunk, std::size_t from, std::size_t bytes) {
    const std::int64_t before = ThreadCpuNs();
    chunk.Populate(from, bytes);
    return ThreadCpuNs() - before <= kSlowPieceNs;
  }

  static std::int64_t ThreadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
  }

  static constexpr std::size_t kSmallPiece = std::size_t{16} << 12;
  static constexpr std::int64_t kSlowPieceNs = 1'000'000;
  static constexpr std::chrono::microseconds kPause{50};

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::condition_variable m_releasedAll;
  std::vector<TChunk> m_released;  // handed back, not yet unmapped
  std::size_t m_unreleased = 0;    // those and the one being unmapped
  bool m_ordered = false;
  std::atomic<bool> m_stop{false};  // also read unlocked, between pieces
  std::optional<TChunk> m_ready;
  std::atomic<std::size_t> m_held{0};
  std::thread m_worker;  // last: starts once the rest is built
};

TRowStore::TRowStore(int columns, std::size_t laterBytesPerRow)
    : m_columns(columns), m_laterBytesPerRow(laterBytesPerRow), m_open(static_cast<std::size_t>(columns)) {
  m_shapes.push_back(0);
  m_shapeIds.emplace(0, kEmptyRow);
  // Found out once, when the first table is made, before any run: whether
  // huge pages are cheap, and where the memory guard's control groups are
  // (reading mountinfo: most of a millisecond).
  static const bool learnt = [] {
    TChunkSupply::HugeIsCheap();
    MemoryGuard::AvailableBytes();
    return true;
  }();
  (void)learnt;
}

TRowStore::~TRowStore() = default;

std::size_t TRowStore::LaterBytes() const { return static_cast<std::size_t>(m_rowCount) * m_laterBytesPerRow; }

std::size_t TRowStore::AllocatedBytes() const {
  std::size_t bytes = m_index.size() * kIndexBlockGroups * (sizeof(std::byte*) + sizeof(std::uint8_t));
  for (const TChunk& chunk : m_chunks) bytes += chunk.Size();
  if (m_supply) bytes += m_supply->HeldBytes();
  return bytes;
}

std::byte*& TRowStore::FirstOf(std::int32_t group) {
  return m_index[static_cast<std::size_t>(group / kIndexBlockGroups)].first[group % kIndexBlockGroups];
}
std::uint8_t& TRowStore::RecordedOf(std::int32_t group) {
  return m_index[static_cast<std::size_t>(group / kIndexBlockGroups)].recorded[group % kIndexBlockGroups];
}
std::byte* TRowStore::FirstOf(std::int32_t group) const {
  return m_index[static_cast<std::size_t>(group / kIndexBlockGroups)].first[group % kIndexBlockGroups];
}
std::uint8_t TRowStore::RecordedOf(std::int32_t group) const {
  return m_index[static_cast<std::size_t>(group / kIndexBlockGroups)].recorded[group % kIndexBlockGroups];
}

std::size_t TRowStore::LongestDirectRecord() const {
  return 1 + SpelledBytes(m_columns) + static_cast<std::size_t>(m_columns) * (1 + kMaxDirectCell);
}

void TRowStore::ForgetFound() const {
  m_foundRow = -1;
  m_cellRecord = nullptr;
}

std::byte* TRowStore::Tail() const { return m_chunks.empty() ? nullptr : m_chunks.back().Bytes() + m_chunkUsed; }

void TRowStore::SetRowCount(std::int32_t count) {
  count = std::max(count, 0);
  ForgetFound();
  m_reservedRow = -1;
  if (count == 0) {
    m_index.clear();
    if (m_supply) m_supply->Release(m_chunks);
    m_chunks.clear();
    m_elsewhere.clear();
    m_chunkUsed = 0;
    m_rowCount = 0;
    m_tailGroup = -1;
    m_openRow = -1;
    m_direct = false;
    return;
  }
  if (m_openRow >= count) {
    m_openRow = -1;
    m_direct = false;
  }
  // Committing the open row first, and making room for the first new row's
  // record, means a table that cannot grow fails here, before the new row
  // exists, and never leaves a half-written or empty row behind.
  if (count > m_rowCount && m_openRow >= 0) CommitOpenRow();
  const std::int64_t groups = (std::int64_t{count} + kGroupRows - 1) / kGroupRows;
  const auto blocksNeeded = static_cast<std::size_t>((groups + kIndexBlockGroups - 1) / kIndexBlockGroups);
  if (blocksNeeded > m_index.size()) {
    m_index.reserve(blocksNeeded);
    while (m_index.size() < blocksNeeded) {
      Require(kIndexBlockGroups * (sizeof(std::byte*) + sizeof(std::uint8_t)) + LaterBytes());
      TIndexBlock block;
      try {
        block.first = std::make_unique_for_overwrite<std::byte*[]>(kIndexBlockGroups);
        block.recorded = std::make_unique<std::uint8_t[]>(kIndexBlockGroups);
      } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
      }
      m_index.push_back(std::move(block));
    }
  }
  if (count > m_rowCount && m_columns <= kMaxShapeColumns) {
    m_reservedPlace = PlaceFor(m_rowCount, LongestDirectRecord());
    m_reservedRow = m_rowCount;
  }
  if (count < m_rowCount) {
    // Rows from `count` on are gone: their groups' runs end before them.
    const std::int32_t firstGroup = count / kGroupRows;
    const std::int64_t oldGroups = (std::int64_t{m_rowCount} + kGroupRows - 1) / kGroupRows;
    for (std::int64_t g = firstGroup; g < oldGroups; ++g) {
      const auto group = static_cast<std::int32_t>(g);
      const std::int32_t keep = std::max(0, count - group * kGroupRows);
      if (RecordedOf(group) > keep) {
        RecordedOf(group) = static_cast<std::uint8_t>(keep);
        if (group == m_tailGroup) m_tailGroup = -1;
      }
    }
    std::erase_if(m_elsewhere, [count](const auto& entry) { return entry.first >= count; });
  }
  m_rowCount = count;
  if (blocksNeeded < m_index.size()) m_index.resize(blocksNeeded);
}

// The first record of a group's run is where the group points; each record
// is followed by the next row's.
std::byte* TRowStore::RecordInGroup(std::int32_t row) const {
  const std::int32_t group = row / kGroupRows;
  const std::int32_t at = row % kGroupRows;
  std::int32_t k = 0;
  const std::byte* record = FirstOf(group);
  if (m_foundRow >= 0 && m_foundRow / kGroupRows == group && m_foundRow % kGroupRows <= at) {
    k = m_foundRow % kGroupRows;
    record = m_found;
  }
  for (; k < at; ++k) {
    TKinds kinds;
    const std::byte* p = KindsOf(record, m_shapes, m_columns, kinds);
    for (int c = 0; c < m_columns; ++c) p = SkipField(p, kinds[c]);
    record = p;
  }
  m_foundRow = row;
  m_found = record;
  return const_cast<std::byte*>(record);
}

const std::byte* TRowStore::Locate(std::int32_t row) const {
  if (row == m_foundRow) {
    if ((std::to_integer<unsigned>(*m_found) & kMoved) != 0) return m_elsewhere.at(row);
    return m_found;
  }
  const std::int32_t group = row / kGroupRows;
  if (row % kGroupRows >= RecordedOf(group)) {
    if (m_elsewhere.empty()) return nullptr;
    const auto it = m_elsewhere.find(row);
    return it == m_elsewhere.end() ? nullptr : it->second;
  }
  const std::byte* record = RecordInGroup(row);
  if ((std::to_integer<unsigned>(*record) & kMoved) != 0) return m_elsewhere.at(row);
  return record;
}

// Cells read in column order, as a save reads them, go on from the last one.
std::string_view TRowStore::Decode(const std::byte* record, std::int32_t row, int column) const {
  TKinds kinds;
  const std::byte* p = KindsOf(record, m_shapes, m_columns, kinds);
  int c = 0;
  if (record == m_cellRecord && column >= m_cellColumn) {
    c = m_cellColumn;
    p = m_cellField;
  }
  for (; c < column; ++c) p = SkipField(p, kinds[c]);
  m_cellRecord = record;
  m_cellColumn = column;
  m_cellField = p;
  return DecodeField(p, kinds[column], row, m_text.data());
}

std::string_view TRowStore::Get(int column, std::int32_t row) const {
  if (row == m_openRow) {
    if (!m_direct) return m_open[static_cast<std::size_t>(column)];
    if (column >= m_directNext) return {};
    const TKinds kinds{m_directKey, nullptr};
    const std::byte* p = m_directStart + 1;
    for (int c = 0; c < column; ++c) p = SkipField(p, kinds[c]);
    return DecodeField(p, kinds[column], row, m_text.data());
  }
  const std::byte* record = Locate(row);
  if (record == nullptr) return {};
  return Decode(record, row, column);
}

void TRowStore::SetSlow(int column, std::int32_t row, std::string_view text) {
  if (row != m_openRow) OpenRow(row);
  if (m_direct) {
    if (column == m_directNext && text.size() <= kMaxDirectCell) {
      AppendDirect(text);
      return;
    }
    LeaveDirect();
  }
  m_open[static_cast<std::size_t>(column)].assign(text);
}

void TRowStore::AppendDirect(std::string_view text) {
  std::uint64_t value = 0;
  const std::uint8_t kind = Classify(text, m_openRow, value);
  // The record's room has more than eight bytes left for this cell.
  m_directEnd = HasValue(kind) ? PutVarintInRoom(m_directEnd, value) : PutField(m_directEnd, kind, value, text);
  m_directKey |= std::uint64_t{kind} << (4 * m_directNext);
  ++m_directNext;
}

void TRowStore::SetSlow(int column, std::int32_t row, const TCell& cell) {
  if (cell.Kind == TCell::TKind::Text) {
    Set(column, row, cell.Text);
    return;
  }
  if (row != m_openRow) OpenRow(row);
  if (m_direct && column == m_directNext && AppendDirect(cell)) return;
  char text[kMaxNumberText];
  Set(column, row, std::string_view(text, cell.Spell(text)));
}

// The kind and value Classify would find in the cell's text; false when the
// cell is text or has no kind of its own (other separators).
bool TRowStore::AppendDirect(const TCell& cell) {
  std::uint8_t kind = 0;
  switch (cell.Kind) {
    case TCell::TKind::Integer:
      if (!cell.Negative) {
        kind = cell.Magnitude == static_cast<std::uint64_t>(m_openRow) ? kRowNumber : kInteger;
      } else {
        kind = kNegativeInteger;
      }
      break;
    case TCell::TKind::Thousandths:
      if (cell.Separator == U',') {
        kind = cell.Negative ? kNegativeComma : kComma;
      } else if (cell.Separator == U'.') {
        kind = cell.Negative ? kNegativePoint : kPoint;
      } else {
        return false;
      }
      break;
    case TCell::TKind::Text:
      return false;
  }
  // The record's room has more than eight bytes left for this cell.
  if (kind != kRowNumber) m_directEnd = PutVarintInRoom(m_directEnd, cell.Magnitude);
  m_directKey |= std::uint64_t{kind} << (4 * m_directNext);
  ++m_directNext;
  return true;
}

// Out of column order or too long: the cells written so far move to strings.
void TRowStore::LeaveDirect() {
  const TKinds kinds{m_directKey, nullptr};
  const std::byte* p = m_directStart + 1;
  char buffer[32];
  for (int c = 0; c < m_columns; ++c) {
    std::string& cell = m_open[static_cast<std::size_t>(c)];
    if (c >= m_directNext) {
      cell.clear();
      continue;
    }
    cell.assign(DecodeField(p, kinds[c], m_openRow, buffer));
    p = SkipField(p, kinds[c]);
  }
  m_direct = false;
}

void TRowStore::OpenRow(std::int32_t row) {
  if (m_openRow >= 0) CommitOpenRow();
  ForgetFound();
  const std::byte* record = Locate(row);
  if (record != nullptr || m_columns > kMaxShapeColumns) {
    for (int c = 0; c < m_columns; ++c) {
      m_open[static_cast<std::size_t>(c)].assign(record != nullptr ? Decode(record, row, c) : std::string_view());
    }
    m_direct = false;
    m_openRow = row;
    return;
  }
  // Room for the longest record that can be written directly, so that
  // appending a cell never has to check; growing the table made it already.
  m_directPlace = row == m_reservedRow ? m_reservedPlace : PlaceFor(row, LongestDirectRecord());
  m_reservedRow = -1;
  m_directStart = Tail() + m_directPlace.gap;
  m_directEnd = m_directStart + 1;
  m_directNext = 0;
  m_directKey = 0;
  m_direct = true;
  m_openRow = row;
}

// A record of `bytes` goes to the end of the last chunk: in its group's run
// when it continues that run there (rows skipped since are given empty
// records), elsewhere otherwise. Makes the room; may throw EOutOfMemory.
TRowStore::TPlace TRowStore::PlaceFor(std::int32_t row, std::size_t recordBytes) {
  const std::int32_t group = row / kGroupRows;
  const std::int32_t at = row % kGroupRows;
  const std::int32_t recorded = RecordedOf(group);
  const bool continues =
      at >= recorded && (m_elsewhere.empty() || !m_elsewhere.contains(row)) && (recorded == 0 || group == m_tailGroup);
  if (!continues) {
    Room(recordBytes);
    return {false, 0};
  }
  const auto gap = static_cast<std::size_t>(at - recorded);
  const bool fits = !m_chunks.empty() && m_chunks.back().Size() - m_chunkUsed >= gap + recordBytes;
  if (recorded == 0 || fits) {
    Room(gap + recordBytes);
    return {true, gap};
  }
  // The last chunk is full: the group's run moves on to the next one with
  // the new record, so that it stays one run.
  const std::byte* const first = FirstOf(group);
  const auto runBytes = static_cast<std::size_t>(Tail() - first);
  Room(runBytes + gap + recordBytes);
  std::memcpy(Tail(), first, runBytes);
  FirstOf(group) = Tail();
  m_chunkUsed += runBytes;
  m_tailGroup = group;
  ForgetFound();
  return {true, gap};
}

void TRowStore::Commit(std::int32_t row, const TPlace& place, std::byte* record, std::size_t bytes) {
  ForgetFound();
  m_reservedRow = -1;
  const std::int32_t group = row / kGroupRows;
  if (place.inGroup) {
    std::byte* const tail = Tail();
    std::memset(tail, kEmptyRow, place.gap);
    if (RecordedOf(group) == 0) FirstOf(group) = tail;
    RecordedOf(group) = static_cast<std::uint8_t>(row % kGroupRows + 1);
    m_tailGroup = group;
  } else {
    // The row's old record, if it has one in its group, now only counts for
    // walking the group.
    if (row % kGroupRows < RecordedOf(group)) {
      std::byte* old = RecordInGroup(row);
      *old |= std::byte{kMoved};
      ForgetFound();
    }
    m_elsewhere[row] = record;
    m_tailGroup = -1;
  }
  m_chunkUsed += place.gap + bytes;
}

std::uint8_t TRowStore::ShapeId(std::uint64_t key) {
  if (key == m_lastShapeKey) return m_lastShapeId;
  std::uint8_t id = kExplicit;
  if (const auto it = m_shapeIds.find(key); it != m_shapeIds.end()) {
    id = it->second;
  } else if (m_shapes.size() < kMaxShapes) {
    id = static_cast<std::uint8_t>(m_shapes.size());
    m_shapes.push_back(key);
    m_shapeIds.emplace(key, id);
  }
  m_lastShapeKey = key;
  m_lastShapeId = id;
  return id;
}

void TRowStore::CommitOpenRow() {
  const std::int32_t row = m_openRow;
  if (m_direct) {
    std::size_t bytes = static_cast<std::size_t>(m_directEnd - m_directStart);
    const std::uint8_t id = ShapeId(m_directKey);
    if (id == kExplicit) {
      const std::size_t spelled = SpelledBytes(m_columns);
      std::memmove(m_directStart + 1 + spelled, m_directStart + 1, bytes - 1);
      std::memset(m_directStart + 1, 0, spelled);
      const TKinds kinds{m_directKey, nullptr};
      for (int c = 0; c < m_columns; ++c) {
        m_directStart[1 + c / 2] |= static_cast<std::byte>(kinds[c] << (4 * (c % 2)));
      }
      bytes += spelled;
    }
    *m_directStart = static_cast<std::byte>(id);
    Commit(row, m_directPlace, m_directStart, bytes);
    m_direct = false;
    m_openRow = -1;
    return;
  }
  std::uint8_t kinds[kMaxShapeColumns]{};
  std::vector<std::uint8_t> manyKinds;
  std::uint8_t* kind = kinds;
  if (m_columns > kMaxShapeColumns) {
    manyKinds.resize(static_cast<std::size_t>(m_columns));
    kind = manyKinds.data();
  }
  std::uint64_t key = 0;
  std::size_t fields = 0;
  for (int c = 0; c < m_columns; ++c) {
    std::uint64_t value = 0;
    const std::string& cell = m_open[static_cast<std::size_t>(c)];
    kind[c] = Classify(cell, row, value);
    fields += FieldBytes(kind[c], value, cell);
    if (c < kMaxShapeColumns) key |= std::uint64_t{kind[c]} << (4 * c);
  }
  const std::uint8_t id = m_columns > kMaxShapeColumns ? kExplicit : ShapeId(key);
  const std::size_t head = 1 + (id == kExplicit ? SpelledBytes(m_columns) : 0);
  const TPlace place = PlaceFor(row, head + fields);
  std::byte* const record = Tail() + place.gap;
  record[0] = static_cast<std::byte>(id);
  if (id == kExplicit) {
    std::memset(record + 1, 0, head - 1);
    for (int c = 0; c < m_columns; ++c) record[1 + c / 2] |= static_cast<std::byte>(kind[c] << (4 * (c % 2)));
  }
  std::byte* out = record + head;
  for (int c = 0; c < m_columns; ++c) {
    std::uint64_t value = 0;
    const std::string& cell = m_open[static_cast<std::size_t>(c)];
    Classify(cell, row, value);
    out = PutField(out, kind[c], value, cell);
  }
  Commit(row, place, record, head + fields);
  m_openRow = -1;
}

// Free space for `bytes` at the end of the last chunk, not yet taken.
std::byte* TRowStore::Room(std::size_t bytes) {
  if (m_chunks.empty() || m_chunks.back().Size() - m_chunkUsed < bytes) {
    const std::size_t size = std::max(kChunkBytes, bytes);
    m_chunks.reserve(m_chunks.size() + 1);
    std::optional<TChunk> spare;
    if (size == kChunkBytes && m_supply) spare = m_supply->Take();
    if (spare) {
      m_chunks.push_back(std::move(*spare));
    } else {
      Require(size + LaterBytes());
      m_chunks.emplace_back(size, false);
    }
    m_chunkUsed = 0;
    m_tailGroup = -1;
    m_reservedRow = -1;
    m_spareWanted = size == kChunkBytes;
  }
  // After the first chunk the table is surely growing: the next chunk is
  // ordered as soon as this one starts, so that it is ready in time.
  if (m_spareWanted && (m_chunks.size() > 1 || m_chunkUsed >= kChunkBytes / 2)) OrderSpareChunk();
  return Tail();
}

// Memory that earlier rows are still giving back counts as free: a refusal
// waits for it and asks again.
void TRowStore::Require(std::size_t bytes) {
  try {
    MemoryGuard::Require(bytes);
  } catch (const EOutOfMemory&) {
    if (!m_supply || !m_supply->WaitReleased()) throw;
    MemoryGuard::Require(bytes);
  }
}

// A table that grows past half a chunk probably grows past the chunk: the
// next is made ready meanwhile, if the memory guard allows it now.
void TRowStore::OrderSpareChunk() {
  m_spareWanted = false;
  try {
    MemoryGuard::Require(kChunkBytes + LaterBytes());
  } catch (const EOutOfMemory&) {
    return;
  }
  if (!m_supply) m_supply = std::make_unique<TChunkSupply>();
  m_supply->Order();
}
