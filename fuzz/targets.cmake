# The fuzz targets: every fuzz_<target>.cpp in this folder is one, so the
# list lives in the folder itself. fuzz/CMakeLists.txt builds them for
# libFuzzer, tests/fuzz/CMakeLists.txt replays their corpora, and
# fuzz/run.sh finds the same files.
file(GLOB vidrask_fuzz_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_*.cpp)
set(vidrask_fuzz_targets "")
foreach(source IN LISTS vidrask_fuzz_sources)
  get_filename_component(name ${source} NAME_WE)
  string(REGEX REPLACE "^fuzz_" "" name ${name})
  list(APPEND vidrask_fuzz_targets ${name})
endforeach()
