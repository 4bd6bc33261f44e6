#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A list of text lines (UTF-8) that is written to a file as the export format:
// every line followed by CR LF, in the system's default code page for
// non-Unicode text (TextEncoding.h), with the bytes EF BB BF first when that
// is UTF-8.
class TStringList {
 public:
  void Add(std::string_view line);
  std::size_t Count() const;
  std::string_view operator[](std::size_t index) const;

  // Writes the lines through TLineFileWriter, which says how the file is
  // replaced and what is thrown on failure.
  void SaveToFile(const std::string& path) const;

 private:
  // Lines packed end to end; m_ends[i] is one past the end of line i.
  std::string m_text;
  std::vector<std::size_t> m_ends;
};
