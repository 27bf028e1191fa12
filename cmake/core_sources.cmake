# The core's sources (primitives, engine, direct set, position table, the
# allocation seam), relative to the source tree. The main build and the fuzz
# build both take the list from here.
set(OXEL_CORE_SOURCES
  src/tdx_prims.cpp
  src/tdx_signals.cpp
  src/tdx_stages.cpp
  src/tdx_direct.cpp
  src/tdx_tick.cpp
  src/tdx_positions.cpp
  src/tdx_answer.cpp
  src/tdx_mem.cpp)

# The host interface over the core (its platform layer apart): every build
# of the plug-in, and whatever links the host interface, takes these.
set(OXEL_HOST_SOURCES
  src/tdx_main.cpp
  src/tdx_probe.cpp)
