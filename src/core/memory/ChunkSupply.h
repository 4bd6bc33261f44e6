#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/memory/MemoryChunk.h"

// A thread of its own, at idle priority, that makes the next chunk of a row
// store ready (has the system clear its memory) while the store fills the
// last one, and gives back the chunks of a cleared table: clearing fresh
// memory (with the system at times compacting memory first) then never
// stops the thread writing rows, nor does unmapping a cleared table.
//
// The thread writing rows never waits for this one's lock: being at idle
// priority, it may hold it for long on a busy machine.
class TChunkSupply {
 public:
  static constexpr std::size_t kChunkBytes = std::size_t{4} << 20;

  TChunkSupply();
  ~TChunkSupply();
  TChunkSupply(const TChunkSupply&) = delete;
  TChunkSupply& operator=(const TChunkSupply&) = delete;

  // Starts on a chunk of kChunkBytes; the memory guard has been asked.
  void Order();

  // The ready chunk, if there is one; never waits for one, nor for the lock.
  std::optional<TMemoryChunk> Take();

  // The chunk ordered, being made or ready: memory taken or about to be,
  // which the writing thread's own growth must leave room for.
  std::size_t HeldBytes() const { return m_held; }

  // Gives the chunks back to the system on this thread, one at a time:
  // unmapping a large table takes milliseconds (2 ms a million rows here),
  // which a new run would otherwise spend before it handles any event.
  // Without memory for its list it takes none, and they stay with the caller.
  void Release(std::vector<TMemoryChunk>& chunks);

  // Chunks handed to Release and not yet back with the system.
  std::size_t Unreleased() const { return m_unreleased; }

  // Gives one of those back on the calling thread, unless this thread holds
  // the list; says whether it did.
  bool ReleaseOneHere();

  // Waits until one more chunk is back with the system, or until
  // `deadline`; false when none was on its way back, or none came in time.
  bool WaitOneReleased(std::chrono::steady_clock::time_point deadline) const;

  // While held, chunks handed to Release stay mapped, as if this thread
  // held the list and the scheduler did not run it.
  static void HoldReleasesForTesting(bool held);

 private:
  void Work();
  std::optional<TMemoryChunk> Make();

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<TMemoryChunk> m_released;  // handed back, not yet unmapped
  // Those and the one being unmapped; read without the lock.
  std::atomic<std::size_t> m_unreleased{0};
  bool m_ordered = false;
  std::atomic<bool> m_stop{false};  // also read unlocked, between pieces
  std::optional<TMemoryChunk> m_ready;
  std::atomic<std::size_t> m_held{0};
  std::thread m_worker;  // last: starts once the rest is built
};
