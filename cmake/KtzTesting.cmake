# GoogleTest: Debian's packaged build natively; for the Windows cross build, the sources of Debian's
# googletest package compiled with the cross compiler.
if(NOT KTZ_BUILD_TESTS)
  return()
endif()

if(CMAKE_CROSSCOMPILING)
  set(KTZ_GOOGLETEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest sources for the cross build")
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${KTZ_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # Recent GoogleTest sources define the namespaced names themselves.
  foreach(_ktz_gtest gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${_ktz_gtest})
      add_library(GTest::${_ktz_gtest} ALIAS ${_ktz_gtest})
    endif()
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# Registers a GoogleTest program with ctest. Natively every case is its own ctest entry; under an
# emulator (Wine) the program runs once as a whole, since each start of the emulator is costly.
function(ktz_add_gtest target)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target})
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${ARGN})
  endif()
endfunction()
