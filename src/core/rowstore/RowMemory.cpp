#include "core/rowstore/RowMemory.h"

#include <algorithm>
#include <optional>

#include "core/errors/Exceptions.h"
#include "core/memory/MemoryGuard.h"

bool TRowMemory::Room(std::size_t bytes, std::size_t laterBytes) {
  bool started = false;
  if (Free() < bytes) {
    const std::size_t size = std::max(kChunkBytes, bytes);
    m_chunks.reserve(m_chunks.size() + 1);
    std::optional<TMemoryChunk> spare;
    if (size == kChunkBytes && m_supply) spare = m_supply->Take();
    if (spare) {
      m_chunks.push_back(std::move(*spare));
    } else {
      Require(size + laterBytes);
      m_chunks.emplace_back(size);
    }
    m_used = 0;
    m_spareWanted = size == kChunkBytes;
    started = true;
  }
  // After the first chunk the table is surely growing: the next chunk is
  // ordered as soon as this one starts, so that it is ready in time.
  if (m_spareWanted && (m_chunks.size() > 1 || m_used >= kChunkBytes / 2)) OrderSpareChunk(laterBytes);
  return started;
}

// Memory that a cleared table is still giving back counts as free: a
// refusal gives back a chunk of it here (a fraction of a millisecond) and
// asks again, until the guard agrees. What the supply thread holds, it
// waits for, but no longer than kReleaseWait in all: that thread runs at
// idle priority and may not run for long on a busy machine. Then what has
// not come back counts as used.
void TRowMemory::Require(std::size_t bytes) {
  try {
    MemoryGuard::Require(bytes);
    return;
  } catch (const EOutOfMemory&) {
    if (!m_supply || m_supply->Unreleased() == 0) throw;
  }
  const auto deadline = std::chrono::steady_clock::now() + kReleaseWait;
  while (m_supply->ReleaseOneHere() || m_supply->WaitOneReleased(deadline)) {
    try {
      MemoryGuard::Require(bytes);
      return;
    } catch (const EOutOfMemory&) {
    }
  }
  MemoryGuard::Require(bytes);
}

// A table that grows past half a chunk probably grows past the chunk: the
// next is made ready meanwhile, if the memory guard allows it now.
void TRowMemory::OrderSpareChunk(std::size_t laterBytes) {
  m_spareWanted = false;
  try {
    MemoryGuard::Require(kChunkBytes + laterBytes);
  } catch (const EOutOfMemory&) {
    return;
  }
  if (!m_supply) m_supply = std::make_unique<TChunkSupply>();
  m_supply->Order();
}

void TRowMemory::Clear() {
  if (m_supply) m_supply->Release(m_chunks);
  m_chunks.clear();
  m_used = 0;
}

std::size_t TRowMemory::Bytes() const {
  std::size_t bytes = 0;
  for (const TMemoryChunk& chunk : m_chunks) bytes += chunk.Size();
  if (m_supply) bytes += m_supply->HeldBytes();
  return bytes;
}
