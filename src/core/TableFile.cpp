#include "core/TableFile.h"

#include <cstring>
#include <string>

TTableFileWriter::TTableFileWriter(const std::string& path, const TFormatSettings& fs) : m_lines(path), m_fs(fs) {
  std::string heading;
  for (std::size_t c = 0; c < RunColumns.size(); ++c) {
    if (c != 0) heading += '\t';
    heading += RunColumns[c].Heading;
  }
  m_lines.Add(heading);
}

void TTableFileWriter::Add(const TVehicleRow& vehicle) {
  char* out = m_line.data();
  for (std::size_t c = 0; c < RunColumns.size(); ++c) {
    if (c != 0) *out++ = '\t';
    out += RunColumns[c].Text(out, vehicle, m_fs);
  }
  m_lines.Add({m_line.data(), static_cast<std::size_t>(out - m_line.data())});
}
