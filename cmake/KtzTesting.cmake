# Sets `variable` to the path a test script starts `target` by. Built for another Linux machine
# (arm64) the program runs under the emulator, which the script's own exec does not know of: the
# path is then that of a small script that starts it there. The emulator forwards signals and exit
# statuses, so what the script sees is the program's.
function(ktz_programa_para_scripts variable target)
  if(CMAKE_CROSSCOMPILING_EMULATOR AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(envoltorio ${CMAKE_BINARY_DIR}/emulados/${target})
    # One script per program, however many tests and benchmarks ask for it.
    get_property(hecho GLOBAL PROPERTY _ktz_envoltorio_${target} SET)
    if(NOT hecho)
      set_property(GLOBAL PROPERTY _ktz_envoltorio_${target} TRUE)
      list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "\" \"" emulador)
      file(GENERATE OUTPUT ${envoltorio}
           CONTENT "#!/bin/sh\nexec \"${emulador}\" \"$<TARGET_FILE:${target}>\" \"$@\"\n"
           FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                            WORLD_READ WORLD_EXECUTE)
    endif()
    set(${variable} ${envoltorio} PARENT_SCOPE)
  else()
    set(${variable} $<TARGET_FILE:${target}> PARENT_SCOPE)
  endif()
endfunction()

# GoogleTest: Debian's packaged build natively; for the cross builds (Windows, arm64), the sources
# of Debian's googletest package compiled with the cross compiler.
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
# emulator (Wine, qemu) the program runs once as a whole, since each start of the emulator is costly.
# EXTRA_ARGS go to the program either way.
function(ktz_add_gtest target)
  if(CMAKE_CROSSCOMPILING)
    cmake_parse_arguments(PARSE_ARGV 1 _ktz "" "" "EXTRA_ARGS")
    add_test(NAME ${target} COMMAND ${target} ${_ktz_EXTRA_ARGS})
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${ARGN})
  endif()
endfunction()

