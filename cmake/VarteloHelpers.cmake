# One place for the language standard, warnings and Qt safety macros.
add_library(vartelo_common INTERFACE)
target_compile_features(vartelo_common INTERFACE cxx_std_20)
target_compile_options(vartelo_common INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

add_library(vartelo_qt INTERFACE)
target_compile_definitions(vartelo_qt INTERFACE
  QT_NO_CONTEXTLESS_CONNECT QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)

# vartelo_add_test(NAME name SOURCES ... LIBS ... [GUI] [LABELS ...])
# GUI tests run under the offscreen platform; every test gets its own temporary
# XDG directories so nothing touches a real user's data or sockets.
function(vartelo_add_test)
  cmake_parse_arguments(T "GUI" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE vartelo_common ${T_LIBS})
  if(T_GUI)
    set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON)
    target_link_libraries(${T_NAME} PRIVATE vartelo_gui Qt6::Test)
    add_test(NAME ${T_NAME} COMMAND ${CMAKE_SOURCE_DIR}/scripts/run-isolated $<TARGET_FILE:${T_NAME}>)
  else()
    target_link_libraries(${T_NAME} PRIVATE vartelo_core GTest::gtest GTest::gtest_main GTest::gmock)
    add_test(NAME ${T_NAME} COMMAND ${CMAKE_SOURCE_DIR}/scripts/run-isolated $<TARGET_FILE:${T_NAME}>)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "VARTELO_BUILD_DIR=${CMAKE_BINARY_DIR};VARTELO_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
