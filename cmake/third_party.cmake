# Third-party code, built from the sources that scripts/install-deps.sh put in
# place: LZO 2.10 from Debian's lzo2 source package, GoogleTest from Debian's
# googletest package (/usr/src/googletest). Nothing of either is in the repo.
if(WIN32)
  set(LZO_SOURCE_DIR "${CMAKE_SOURCE_DIR}/third_party/lzo2" CACHE PATH "LZO 2.10 source tree")
  if(NOT EXISTS "${LZO_SOURCE_DIR}/src/lzo1x_1.c")
    message(FATAL_ERROR "LZO sources missing in ${LZO_SOURCE_DIR}: run scripts/install-deps.sh")
  endif()
  file(GLOB LZO_SOURCES "${LZO_SOURCE_DIR}/src/*.c")
  add_library(lzo2 STATIC ${LZO_SOURCES})
  target_include_directories(lzo2 SYSTEM PUBLIC "${LZO_SOURCE_DIR}/include")
  target_compile_options(lzo2 PRIVATE -O2 -w)
else()
  # Natively the package library links Debian's liblzo2 (package liblzo2-dev).
  find_library(LZO2_LIBRARY NAMES lzo2 REQUIRED)
  find_path(LZO2_INCLUDE_DIR lzo/lzo1x.h REQUIRED)
  add_library(lzo2 UNKNOWN IMPORTED)
  set_target_properties(lzo2 PROPERTIES IMPORTED_LOCATION "${LZO2_LIBRARY}"
                        INTERFACE_INCLUDE_DIRECTORIES "${LZO2_INCLUDE_DIR}")
endif()

if(QZ_BUILD_TESTS)
  set(GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest source tree")
  set(gtest_disable_pthreads ${WIN32} CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory("${GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
endif()

# Resource scripts are written in UTF-8; the Russian texts must reach the
# program as Windows-1251 bytes, so each .rc is converted before windres.
function(qz_cp1251_rc out_var)
  set(outputs)
  foreach(rc ${ARGN})
    get_filename_component(abs "${rc}" ABSOLUTE)
    get_filename_component(name "${rc}" NAME)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/cp1251/${name}")
    add_custom_command(OUTPUT "${out}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/cp1251"
      COMMAND iconv -f UTF-8 -t CP1251 "${abs}" -o "${out}"
      DEPENDS "${abs}" VERBATIM)
    list(APPEND outputs "${out}")
  endforeach()
  set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()
