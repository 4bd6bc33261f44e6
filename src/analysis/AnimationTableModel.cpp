// The replay table; see AnimationTableModel.h.
