# Debian's header-only JSON and command-line libraries, as the target ktz_terceros. The cross
# compiler must not see the host's /usr/include, so only their two folders are exposed, through
# links in the build folder.
set(KTZ_TERCEROS_INCLUDE "/usr/include" CACHE PATH "Folder holding nlohmann/ and CLI/")
set(_terceros ${CMAKE_BINARY_DIR}/terceros)
foreach(_biblioteca nlohmann CLI)
  if(NOT EXISTS ${KTZ_TERCEROS_INCLUDE}/${_biblioteca})
    message(FATAL_ERROR "${KTZ_TERCEROS_INCLUDE}/${_biblioteca} is missing: install "
                        "nlohmann-json3-dev and libcli11-dev (scripts/install-deps.sh)")
  endif()
  if(NOT EXISTS ${_terceros}/${_biblioteca})
    file(MAKE_DIRECTORY ${_terceros})
    file(CREATE_LINK ${KTZ_TERCEROS_INCLUDE}/${_biblioteca} ${_terceros}/${_biblioteca} SYMBOLIC)
  endif()
endforeach()
add_library(ktz_terceros INTERFACE)
target_include_directories(ktz_terceros SYSTEM INTERFACE ${_terceros})
