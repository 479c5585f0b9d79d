# The soak: the real viewer under Xvfb and openbox, a random user driving it through XTest beside
# a folder that changes under it (tests/soak/run_soak.sh). The tools are built where the X11
# development files are; the three-minute run belongs to the sanitizer build (make test-sanitize),
# the long one to make soak-gui.
find_package(X11 COMPONENTS Xtst)
if(X11_FOUND AND X11_Xtst_FOUND)
    add_executable(soak_driver ${CMAKE_CURRENT_LIST_DIR}/SoakDriver.cpp)
    target_include_directories(soak_driver PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(soak_driver PRIVATE X11::X11 X11::Xtst)
    add_executable(soak_churn ${CMAKE_CURRENT_LIST_DIR}/SoakChurn.cpp)
    target_link_libraries(soak_churn PRIVATE lumoskop_testsupport)
    # The soak's own start from a checkout under a folder of mode 0700 (18 s of the random user),
    # in every build. It judges the start, not the memory: the resident set is only reported.
    add_test(NAME soak_start
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_soak_start.sh $<TARGET_FILE:lumoskop>
                $<TARGET_FILE:soak_driver> $<TARGET_FILE:soak_churn>)
    set_tests_properties(soak_start PROPERTIES
        ENVIRONMENT "SOAK_RESIDENT_REPORT_ONLY=1"
        LABELS "soak;gui"
        TIMEOUT 180
        RUN_SERIAL TRUE
        SKIP_RETURN_CODE 77)
    if(LUMOSKOP_SANITIZE)
        add_test(NAME soak_gui
            COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_soak.sh $<TARGET_FILE:lumoskop>
                    $<TARGET_FILE:soak_driver> $<TARGET_FILE:soak_churn> 3 20261217)
        # A sanitizer build: the resident set's growth is reported, the bytes held are judged.
        set_tests_properties(soak_gui PROPERTIES
            ENVIRONMENT "SOAK_RESIDENT_REPORT_ONLY=1"
            LABELS "soak;gui"
            TIMEOUT 600
            RUN_SERIAL TRUE)
    endif()
endif()
