/*
 * Adds a block whole or throws, since reserving first keeps push_back from allocating.
 */
#include "core/rowstore/RowIndex.h"

#include <new>

#include "core/errors/Exceptions.h"

void TRowIndex::AddBlock() {
  TBlock block;
  try {
    m_blocks.reserve(m_blocks.size() + 1);
    // Left unset: a zero count means the pointer is not read.
    block.first = std::make_unique_for_overwrite<std::byte*[]>(kBlockGroups);
    block.recorded = std::make_unique<std::uint8_t[]>(kBlockGroups);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
  m_blocks.push_back(std::move(block));
}
