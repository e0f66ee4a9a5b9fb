# A compiler cache that a fresh clone of the same sources hits: paths are
# hashed relative to the clone's root and the build folder's name is left out,
# so a clone in another folder reuses the objects another clone compiled.
option(TORVI_CCACHE "Compile through ccache when it is installed" ON)
if(NOT TORVI_CCACHE)
  return()
endif()
find_program(TORVI_CCACHE_PROGRAM ccache)
if(NOT TORVI_CCACHE_PROGRAM)
  return()
endif()
set(TORVI_CCACHE_STATS_LOG "${CMAKE_BINARY_DIR}/ccache-stats.log")
set(_torvi_launcher
  ${CMAKE_COMMAND} -E env
  CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
  CCACHE_NOHASHDIR=true
  CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  CCACHE_MAXSIZE=8G
  CCACHE_STATSLOG=${TORVI_CCACHE_STATS_LOG}
  ${TORVI_CCACHE_PROGRAM})
set(CMAKE_C_COMPILER_LAUNCHER ${_torvi_launcher})
set(CMAKE_CXX_COMPILER_LAUNCHER ${_torvi_launcher})
