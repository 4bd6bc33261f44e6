#pragma once

// Cell texts for the row store and grid tests.

#include <cstddef>
#include <cstdint>
#include <string>

// A different text for every cell, `length` bytes long (at least the tag).
inline std::string CellText(int column, std::int32_t row, std::size_t length = 0) {
  std::string text = "c" + std::to_string(column) + "r" + std::to_string(row) + ":";
  while (text.size() < length) text.push_back(static_cast<char>('a' + text.size() % 26));
  return text;
}
