#include "core/memory/ChunkSupply.h"

#include <pthread.h>
#include <sched.h>

#include <new>

#include "core/errors/Exceptions.h"

namespace {

constexpr std::size_t kPiece = 16 * TMemoryChunk::kPage;
constexpr std::chrono::microseconds kPause{50};
// How often a waiter looks whether a chunk is back: it never takes the lock.
constexpr std::chrono::microseconds kPoll{100};

std::atomic<bool> releasesHeld{false};

}  // namespace

TChunkSupply::TChunkSupply() : m_worker([this] { Work(); }) {}

TChunkSupply::~TChunkSupply() {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_changed.notify_all();
  m_worker.join();
}

void TChunkSupply::Order() {
  m_held = kChunkBytes;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_ordered = true;
  }
  m_changed.notify_all();
}

std::optional<TMemoryChunk> TChunkSupply::Take() {
  const std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  std::optional<TMemoryChunk> chunk = std::move(m_ready);
  m_ready.reset();
  if (chunk) m_held = 0;
  return chunk;
}

void TChunkSupply::Release(std::vector<TMemoryChunk>& chunks) {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    try {
      m_released.reserve(m_released.size() + chunks.size());
    } catch (const std::bad_alloc&) {
      return;
    }
    for (TMemoryChunk& chunk : chunks) m_released.push_back(std::move(chunk));
    m_unreleased += chunks.size();
  }
  chunks.clear();
  m_changed.notify_all();
}

bool TChunkSupply::ReleaseOneHere() {
  if (releasesHeld) return false;
  std::optional<TMemoryChunk> chunk;
  {
    const std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock() || m_released.empty()) return false;
    chunk = std::move(m_released.back());
    m_released.pop_back();
  }
  chunk.reset();
  --m_unreleased;
  return true;
}

bool TChunkSupply::WaitOneReleased(std::chrono::steady_clock::time_point deadline) const {
  const std::size_t before = m_unreleased;
  if (before == 0) return false;
  while (m_unreleased >= before) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

void TChunkSupply::HoldReleasesForTesting(bool held) { releasesHeld = held; }

void TChunkSupply::Work() {
#ifdef SCHED_IDLE
  // Clearing memory keeps a processor busy for milliseconds: any other
  // thread that wakes there (the X server, Qt's threads) goes first.
  const sched_param idle{};
  pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
#endif
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_stop || !m_released.empty() || (m_ordered && !m_ready); });
    if (m_stop) return;
    if (!m_released.empty()) {
      if (releasesHeld) {
        m_changed.wait_for(lock, std::chrono::milliseconds(1));
        continue;
      }
      std::optional<TMemoryChunk> chunk = std::move(m_released.back());
      m_released.pop_back();
      lock.unlock();
      chunk.reset();
      --m_unreleased;
      std::this_thread::sleep_for(kPause);
      lock.lock();
      continue;
    }
    m_ordered = false;
    lock.unlock();
    std::optional<TMemoryChunk> chunk;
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

// A chunk made ready in pieces of 16 pages, with a pause after each:
// however the scheduler places this thread, it never keeps a processor for
// long. The kernel (EEVDF) does not always run the thread writing rows
// before it even though it is SCHED_IDLE: sharing a processor, the writer
// was seen waiting 2 to 4 ms behind it, with the other processor idle.
// Nothing when the supply is being closed meanwhile.
std::optional<TMemoryChunk> TChunkSupply::Make() {
  TMemoryChunk chunk(kChunkBytes);
  for (std::size_t at = 0; at < chunk.Size(); at += kPiece) {
    if (m_stop) return std::nullopt;
    chunk.Populate(at, kPiece);
    std::this_thread::sleep_for(kPause);
  }
  return chunk;
}
