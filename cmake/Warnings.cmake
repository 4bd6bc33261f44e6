# One set of warnings for all our code, the tests and benchmarks included:
# each target links codalba_warnings PRIVATE, so the flags reach its own
# sources and no one else's.
if(NOT TARGET codalba_warnings)
  add_library(codalba_warnings INTERFACE)
  target_compile_options(codalba_warnings INTERFACE -Wall -Wextra)
endif()
