# Programs built on the shared code (tests, benchmarks, the page host) link the plug-in's
# shared-code library and see its include paths and definitions, exactly as the format wrappers do.
function(tollvane_link_core target)
    target_link_libraries(${target} PRIVATE Tollvane)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Tollvane,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Tollvane,COMPILE_DEFINITIONS>)
    target_compile_features(${target} PRIVATE cxx_std_17)
endfunction()

# tests/unit/<name>/*.cpp becomes the GoogleTest program <name>_tests, registered with CTest.
function(tollvane_add_test_suite name dir)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
    add_executable(${name}_tests ${srcs} "${CMAKE_SOURCE_DIR}/tests/support/TestMain.cpp")
    tollvane_link_core(${name}_tests)
    target_include_directories(${name}_tests PRIVATE "${CMAKE_SOURCE_DIR}/tests/support")
    target_link_libraries(${name}_tests PRIVATE GTest::gtest GTest::gmock)
    target_compile_definitions(${name}_tests PRIVATE
        TOLLVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        TOLLVANE_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared")
    target_compile_options(${name}_tests PRIVATE -Wall -Wextra)
    gtest_discover_tests(${name}_tests
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS unit ENVIRONMENT "TOLLVANE_TEST_SUITE=${name}")
endfunction()

# bench/<name>/*.cpp becomes the Google Benchmark program bench_<name>.
function(tollvane_add_benchmark name dir)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
    add_executable(bench_${name} ${srcs})
    tollvane_link_core(bench_${name})
    target_link_libraries(bench_${name} PRIVATE benchmark::benchmark)
    target_compile_options(bench_${name} PRIVATE -Wall -Wextra)
endfunction()
