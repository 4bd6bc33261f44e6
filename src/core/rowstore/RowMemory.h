#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "core/memory/ChunkSupply.h"
#include "core/memory/MemoryChunk.h"

// The memory of a row store: its chunks, filled one after another from the
// start, and what the memory guard is asked before any growth.
//
// Growth asks the memory guard first: when the system reports too little
// available memory it throws EOutOfMemory instead of letting the system
// kill the program. Memory that a cleared table is still giving back counts
// as free (see Require); a chunk made ready ahead counts as used.
//
// One thread at a time uses it.
class TRowMemory {
 public:
  static constexpr std::size_t kChunkBytes = TChunkSupply::kChunkBytes;
  // How long growth refused for memory on its way back waits for the
  // supply thread to give it back.
  static constexpr std::chrono::milliseconds kReleaseWait{5};

  TRowMemory() = default;
  TRowMemory(const TRowMemory&) = delete;
  TRowMemory& operator=(const TRowMemory&) = delete;

  // Where the last chunk's free space begins; null before the first.
  std::byte* Tail() const { return m_chunks.empty() ? nullptr : m_chunks.back().Bytes() + m_used; }
  // Bytes free at the end of the last chunk.
  std::size_t Free() const { return m_chunks.empty() ? 0 : m_chunks.back().Size() - m_used; }
  // Makes `bytes` free at the tail, in a new chunk when the last one has too
  // little; says whether it started one. Keeps `laterBytes` free for others.
  bool Room(std::size_t bytes, std::size_t laterBytes);
  // The next `bytes` at the tail are taken.
  void Take(std::size_t bytes) { m_used += bytes; }

  // Throws EOutOfMemory when `bytes` more would leave too little memory.
  void Require(std::size_t bytes);

  // Gives every chunk back; one made ready ahead is kept.
  void Clear();

  // Bytes held: the chunks, and one made ready or being made.
  std::size_t Bytes() const;

 private:
  void OrderSpareChunk(std::size_t laterBytes);

  std::vector<TMemoryChunk> m_chunks;
  std::size_t m_used = 0;  // of the last chunk
  std::unique_ptr<TChunkSupply> m_supply;
  bool m_spareWanted = false;  // order a spare once the last chunk is half full
};
