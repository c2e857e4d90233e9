find_package(GTest REQUIRED)
include(GoogleTest)

# quorvane_add_gtest(name LIBS lib... SOURCES file...): one test binary per area.
function(quorvane_add_gtest name)
  cmake_parse_arguments(T "" "" "LIBS;SOURCES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
