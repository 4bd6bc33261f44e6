#include "core/StringList.h"

#include <algorithm>

#include "core/MemoryGuard.h"
#include "core/SafeFileWriter.h"
#include "core/TextEncoding.h"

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
  // A file that cannot be created ends the save before any work or memory
  // is spent on the text.
  TSafeFileWriter file(path);

  static constexpr std::string_view kLineBreak = "\r\n";
  TLocaleEncoder encoder;
  TByteBuffer bytes;
  // Exact for text written as it is, which is the usual case.
  bytes.Reserve(encoder.ByteOrderMark().size() + m_text.size() + kLineBreak.size() * m_ends.size());
  bytes.Append(encoder.ByteOrderMark());
  std::size_t begin = 0;
  for (const std::size_t end : m_ends) {
    encoder.Append(std::string_view(m_text).substr(begin, end - begin), bytes);
    encoder.Append(kLineBreak, bytes);
    begin = end;
  }
  encoder.Finish(bytes);

  file.Write(bytes.View());
  file.Commit();
}
