#include "core/memory/MemoryChunk.h"

#include <sys/mman.h>

#include <algorithm>

#include "core/errors/Exceptions.h"

TMemoryChunk::TMemoryChunk(std::size_t bytes) : m_bytes(nullptr), m_size((bytes + kPage - 1) / kPage * kPage) {
  void* mapped = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw EOutOfMemory();
  // Where the system gives huge pages without being asked.
  madvise(mapped, m_size, MADV_NOHUGEPAGE);
  m_bytes = static_cast<std::byte*>(mapped);
}

TMemoryChunk::~TMemoryChunk() {
  if (m_bytes != nullptr) munmap(m_bytes, m_size);
}

// One write a page, not madvise(MADV_POPULATE_WRITE): that holds the
// process's memory map lock for the whole chunk, which in a virtual machine
// whose host backs fresh memory 4 KiB at a time means 10 ms and more, and
// the thread writing rows waits as long on its next brk or mmap (seen:
// malloc growing the heap). A write fault locks only this chunk's mapping.
void TMemoryChunk::Populate(std::size_t from, std::size_t bytes) {
  const std::size_t end = std::min(m_size, from + bytes);
  for (std::size_t at = from; at < end; at += kPage) {
    *static_cast<volatile std::byte*>(m_bytes + at) = std::byte{0};
  }
}
