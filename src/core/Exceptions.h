#pragma once

#include <stdexcept>
#include <string>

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
