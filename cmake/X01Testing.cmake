# x01_add_test(NAME SOURCES ... [LIBS ...] [GUI])
# One Qt Test executable per area, registered with CTest. GUI tests run offscreen.
function(x01_add_test name)
    cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE x01core Qt6::Test x01_warnings ${T_LIBS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
    target_compile_definitions(${name} PRIVATE X01_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
                                               X01_JSON_LINES_DIR="${CMAKE_BINARY_DIR}/json-lines")
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600)
endfunction()
