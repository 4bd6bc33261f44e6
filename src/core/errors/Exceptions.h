#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// The failures that reach the error dialog. Messages are UTF-8.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Text that is not a number.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A table cell index outside the table.
class EArgumentOutOfRange : public Exception {
 public:
  using Exception::Exception;
};

// A file that could not be created or opened for writing.
class EFCreateError : public Exception {
 public:
  using Exception::Exception;
};

// A write that did not complete.
class EWriteError : public Exception {
 public:
  using Exception::Exception;
};

// Memory ran short before the system would have killed the program.
class EOutOfMemory : public Exception {
 public:
  EOutOfMemory() : Exception("Out of memory") {}
};

// A failure's message as the program shows it, in the error dialog and on
// the command line: a full stop is added unless the message is empty or
// ends in a character whose code is "." or below (a full stop, a space, a
// quotation mark, an apostrophe, a closing parenthesis). UTF-8 in and out:
// the last byte of a multi-byte character is above "." like the character.
inline std::string ErrorMessageText(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}
