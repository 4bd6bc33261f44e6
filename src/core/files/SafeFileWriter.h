#pragma once

#include <memory>
#include <string>
#include <string_view>

// Writes a file so that a regular file of that name is replaced only once the
// new content is safely on disk: the bytes go to a new file beside it, which
// takes the name on Commit. Until then, and on any failure, the old file stays
// as it was; a writer dropped without Commit leaves nothing behind. Links in
// the last part of the path are followed, so the link stays and points to the
// new content.
//
// A replacement is a new file, so the old one is replaced only when the new
// one is the same as far as a user can tell: the old one belongs to the user
// saving, has no other hard link, and the new one gets the same group,
// permissions and extended attributes (ACLs among them). Written where they
// are instead, keeping their identity; a regular file is emptied only when
// the first bytes come, so a failure before that leaves it whole, and one
// while writing leaves it partly written:
// - a file of another user or with more than one name, one whose group or
//   attributes the new file would not show, and a file that the user may
//   write in a folder that refuses new files;
// - a file whose folder refuses the rename on Commit (a sticky folder, when
//   the file has changed hands meanwhile): the content is copied in then;
// - devices and pipes, which cannot be replaced.
//
// Failures throw EFCreateError "Cannot create file "<absolute path>".
// <system text>" when the file cannot be created, or its name not taken
// over, and EWriteError "Stream write error" when writing fails.
class TSafeFileWriter {
 public:
  // Creates the file; nothing is written yet.
  explicit TSafeFileWriter(const std::string& path);
  ~TSafeFileWriter();
  TSafeFileWriter(const TSafeFileWriter&) = delete;
  TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

  // Writes all bytes, going on after partial writes and interruptions.
  void Write(std::string_view bytes);

  // Makes the content durable and, for a replacement, gives it the name.
  void Commit();

  // Whether the target is written where it is rather than replaced.
  bool WritesInPlace() const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};
