# th_add_gtest(<target> SOURCES ... [LIBS ...] [LABELS ...] [PROPERTIES ...])
#
# A GoogleTest program whose cases ctest lists one by one. Labels in use:
#   x11   needs the X server named by $DISPLAY (not run in the sanitizer pass)
#   tsan  also run in the ThreadSanitizer pass
#   e2e   runs the real tablehost binary
find_package(GTest REQUIRED)
include(GoogleTest)

function(th_add_gtest target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main
                        GTest::gmock Threads::Threads)
  set(_props TIMEOUT 300)
  if(ARG_LABELS)
    list(APPEND _props LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ${_props} ${ARG_PROPERTIES})
endfunction()
