#include "core/files/LineFileWriter.h"

TLineFileWriter::TLineFileWriter(const std::string& path) : m_file(path) {
  // Room for a full buffer and the longest line a run writes.
  m_bytes.Reserve(kFlushBytes + 4096);
  m_bytes.Append(m_encoder.ByteOrderMark());
}

void TLineFileWriter::Flush() {
  m_file.Write(m_bytes.View());
  m_bytes.Clear();
}

void TLineFileWriter::Commit() {
  m_encoder.Finish(m_bytes);
  Flush();
  m_file.Commit();
}
