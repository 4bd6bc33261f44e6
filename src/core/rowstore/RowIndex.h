#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Where a row store finds its rows: rows in groups of 16, and for each group
// a pointer to its first record and how many of its rows have a record in
// the run that follows it. Held in blocks of 4096 groups, so that growing
// the table never moves what is there.
class TRowIndex {
 public:
  static constexpr std::int32_t kGroupRows = 16;
  static constexpr std::int32_t kBlockGroups = 1 << 12;  // 65536 rows
  static constexpr std::size_t kBlockBytes = kBlockGroups * (sizeof(std::byte*) + sizeof(std::uint8_t));

  static std::int32_t GroupOf(std::int32_t row) { return row / kGroupRows; }
  // Blocks that `rows` rows need.
  static std::size_t BlocksFor(std::int32_t rows) {
    const std::int64_t groups = (std::int64_t{rows} + kGroupRows - 1) / kGroupRows;
    return static_cast<std::size_t>((groups + kBlockGroups - 1) / kBlockGroups);
  }

  std::size_t Blocks() const { return m_blocks.size(); }
  // A new block's groups have no records. Throws EOutOfMemory.
  void AddBlock();
  // Keeps the first `blocks` blocks.
  void Truncate(std::size_t blocks) { m_blocks.resize(blocks); }
  std::size_t Bytes() const { return m_blocks.size() * kBlockBytes; }

  std::byte*& FirstOf(std::int32_t group) { return Block(group).first[group % kBlockGroups]; }
  std::uint8_t& RecordedOf(std::int32_t group) { return Block(group).recorded[group % kBlockGroups]; }
  std::byte* FirstOf(std::int32_t group) const { return Block(group).first[group % kBlockGroups]; }
  std::uint8_t RecordedOf(std::int32_t group) const { return Block(group).recorded[group % kBlockGroups]; }

 private:
  struct TBlock {
    std::unique_ptr<std::byte*[]> first;       // each group's first record
    std::unique_ptr<std::uint8_t[]> recorded;  // rows of the group with a record in its run
  };
  TBlock& Block(std::int32_t group) { return m_blocks[static_cast<std::size_t>(group / kBlockGroups)]; }
  const TBlock& Block(std::int32_t group) const { return m_blocks[static_cast<std::size_t>(group / kBlockGroups)]; }

  std::vector<TBlock> m_blocks;
};
