/*
 * Lays one vehicle's cell texts end to end.
 */
#include "core/run/Run.h"

void TRowTexts::Format(const TVehicleRow& vehicle, const TFormatSettings& fs) {
  std::size_t end = 0;
  for (std::size_t c = 0; c < RunColumns.size(); ++c) {
    m_starts[c] = end;
    end += RunColumns[c].Text(m_buffer.data() + end, vehicle, fs);
  }
  // Gives the last column's view its length.
  m_starts[RunColumns.size()] = end;
}
