# Windows programs cross-compiled with MinGW-w64 for the tests that run under
# Wine. The host toolchain builds everything else; these are plain custom
# commands so that one CMake tree holds both.
#
# vartelo_mingw_executable(NAME name OUTPUT_DIR dir SOURCES ... [DEPENDS ...] [LIBS ...] [FLAGS ...])
#   builds dir/name.exe and adds it to the target vartelo_win32 (part of ALL).
#   FLAGS go to the compiler as they are (-I, -D).
#
# vartelo_mingw_spdlog_flags(var) sets var to the FLAGS that let a MinGW program
# use the host's spdlog and fmt headers, header-only, with wide file names as
# the Windows build has them; empty when the headers are not there. Only those
# two folders are offered to the cross compiler, never the host's /usr/include.

# The posix thread model: the win32 one of Debian's GCC 12 has no std::mutex.
find_program(VARTELO_MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++)

if(VARTELO_MINGW_CXX AND NOT TARGET vartelo_win32)
  add_custom_target(vartelo_win32 ALL)
endif()

function(vartelo_mingw_executable)
  cmake_parse_arguments(W "" "NAME;OUTPUT_DIR" "SOURCES;DEPENDS;LIBS;FLAGS" ${ARGN})
  if(NOT VARTELO_MINGW_CXX)
    return()
  endif()
  set(output ${W_OUTPUT_DIR}/${W_NAME}.exe)
  set(libs)
  foreach(lib IN LISTS W_LIBS)
    list(APPEND libs -l${lib})
  endforeach()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${W_OUTPUT_DIR}
    COMMAND ${VARTELO_MINGW_CXX} -std=c++20 -municode -O1 -g0 -Wall -Wextra -Wpedantic
            -DUNICODE -D_UNICODE -DNOMINMAX -DWIN32_LEAN_AND_MEAN
            -I${CMAKE_SOURCE_DIR} ${W_FLAGS} -static -o ${output} ${W_SOURCES} ${libs}
    DEPENDS ${W_SOURCES} ${W_DEPENDS}
    COMMENT "MinGW-w64: ${W_NAME}.exe"
    VERBATIM)
  add_custom_target(${W_NAME}_exe DEPENDS ${output})
  add_dependencies(vartelo_win32 ${W_NAME}_exe)
endfunction()

function(vartelo_mingw_spdlog_flags var)
  set(${var} "" PARENT_SCOPE)
  find_path(VARTELO_SPDLOG_HEADERS spdlog/spdlog.h)
  find_path(VARTELO_FMT_HEADERS fmt/format.h)
  if(NOT VARTELO_SPDLOG_HEADERS OR NOT VARTELO_FMT_HEADERS)
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/mingw-include)
  file(MAKE_DIRECTORY ${dir})
  file(CREATE_LINK ${VARTELO_SPDLOG_HEADERS}/spdlog ${dir}/spdlog SYMBOLIC)
  file(CREATE_LINK ${VARTELO_FMT_HEADERS}/fmt ${dir}/fmt SYMBOLIC)
  set(${var} -I${dir} -DSPDLOG_WCHAR_FILENAMES -DFMT_HEADER_ONLY PARENT_SCOPE)
endfunction()
