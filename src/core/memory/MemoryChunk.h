#pragma once

#include <cstddef>
#include <utility>

// A block of memory taken from the system for a row store's records, and
// given back whole when dropped. Ordinary pages only: the first write to a
// huge page clears all 2 MiB of it at once, several milliseconds in a
// virtual machine whose host backs fresh memory 4 KiB at a time, and rows
// are written on a thread that must handle events within a millisecond.
class TMemoryChunk {
 public:
  // At least `bytes`, in whole pages. Throws EOutOfMemory when the system
  // refuses.
  explicit TMemoryChunk(std::size_t bytes);
  ~TMemoryChunk();
  TMemoryChunk(TMemoryChunk&& other) noexcept : m_bytes(other.m_bytes), m_size(other.m_size) {
    other.m_bytes = nullptr;
  }
  TMemoryChunk& operator=(TMemoryChunk&& other) noexcept {
    std::swap(m_bytes, other.m_bytes);
    std::swap(m_size, other.m_size);
    return *this;
  }
  TMemoryChunk(const TMemoryChunk&) = delete;
  TMemoryChunk& operator=(const TMemoryChunk&) = delete;

  std::byte* Bytes() const { return m_bytes; }
  std::size_t Size() const { return m_size; }
  // Has the system back every page of [from, from + bytes) now, cleared.
  void Populate(std::size_t from, std::size_t bytes);

  static constexpr std::size_t kPage = 4096;

 private:
  std::byte* m_bytes;
  std::size_t m_size;
};
