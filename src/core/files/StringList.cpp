#include "core/files/StringList.h"

#include <algorithm>

#include "core/files/LineFileWriter.h"
#include "core/memory/MemoryGuard.h"

void TStringList::Add(std::string_view line) {
  // A save of a huge table must fail with an error, not get the program killed.
  if (m_text.size() + line.size() > m_text.capacity()) MemoryGuard::Require(std::max(m_text.capacity(), line.size()));
  m_text.append(line);
  m_ends.push_back(m_text.size());
}

std::size_t TStringList::Count() const { return m_ends.size(); }

std::string_view TStringList::operator[](std::size_t index) const {
  const std::size_t begin = index == 0 ? 0 : m_ends[index - 1];
  return std::string_view(m_text).substr(begin, m_ends[index] - begin);
}

void TStringList::SaveToFile(const std::string& path) const {
  TLineFileWriter file(path);
  for (std::size_t i = 0; i < Count(); ++i) file.Add((*this)[i]);
  file.Commit();
}
