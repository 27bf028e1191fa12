# The bar file readers' sources (the readers, their shared helpers and the
# dispatcher), relative to the source tree: part of the emulator's io
# library (oxel/CMakeLists.txt), and what the fuzz build compiles of it, with
# the system module of its platform.
set(OXEL_READER_SOURCES
  oxel/io/bars.cpp
  oxel/io/read.cpp
  oxel/io/read_common.cpp
  oxel/io/read_csv.cpp
  oxel/io/read_day.cpp
  oxel/io/read_text.cpp)
