#pragma once

#include <string>
#include <string_view>

#include "core/files/SafeFileWriter.h"
#include "core/text/TextEncoding.h"

// Text lines (UTF-8) written to a file as they come, in the export format of
// TStringList::SaveToFile: every line followed by CR LF, in the locale's code
// set, EF BB BF first under UTF-8, the same bytes as a list of the same
// lines would give. Memory stays at one buffer however many lines.
//
// The file is created and replaced as TSafeFileWriter says, with its errors;
// lines reach the name only on Commit, and a writer dropped without Commit
// leaves the old file as it was.
class TLineFileWriter {
 public:
  explicit TLineFileWriter(const std::string& path);

  // `line` holds no line break.
  void Add(std::string_view line) {
    m_encoder.Append(line, m_bytes);
    m_encoder.Append("\r\n", m_bytes);
    if (m_bytes.Size() >= kFlushBytes) Flush();
  }
  void Commit();

 private:
  static constexpr std::size_t kFlushBytes = std::size_t{1} << 20;
  void Flush();

  TSafeFileWriter m_file;
  TLocaleEncoder m_encoder;
  TByteBuffer m_bytes;
};
