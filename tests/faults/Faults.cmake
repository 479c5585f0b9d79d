# Reads and allocations that fail, reads that crawl or hang: a shim preloaded into the test
# program (FaultShim.cpp) makes them so as each test of tst_faults asks. The time limit also ends
# a test whose window waited for a hung read instead of leaving it behind.
add_library(lumoskop_faults SHARED ${CMAKE_CURRENT_LIST_DIR}/FaultShim.cpp)
target_include_directories(lumoskop_faults PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(lumoskop_faults PRIVATE ${CMAKE_DL_LIBS})
# Never instrumented: it stands in front of the sanitizer's runtime and calls into it.
target_compile_options(lumoskop_faults PRIVATE -fno-sanitize=all)
target_link_options(lumoskop_faults PRIVATE -fno-sanitize=all)

add_executable(tst_faults ${CMAKE_CURRENT_LIST_DIR}/tst_faults.cpp)
target_link_libraries(tst_faults PRIVATE lumoskop_testsupport ${CMAKE_DL_LIBS})
add_dependencies(tst_faults lumoskop_faults)
add_test(NAME tst_faults COMMAND tst_faults)
set_tests_properties(tst_faults PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8"
    ENVIRONMENT_MODIFICATION "LD_PRELOAD=path_list_prepend:$<TARGET_FILE:lumoskop_faults>"
    TIMEOUT 300)
if(LUMOSKOP_SANITIZE)
    # The shim comes before the sanitizer's runtime, which would refuse to start otherwise.
    set_property(TEST tst_faults APPEND PROPERTY ENVIRONMENT_MODIFICATION
        "ASAN_OPTIONS=path_list_append:verify_asan_link_order=0")
endif()
