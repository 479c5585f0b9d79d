# The end-to-end test of the viewer running natively on a headless sway, at output scales 1 and 2.

# Writes its pictures.
add_executable(make_wayland_fixtures ${CMAKE_CURRENT_LIST_DIR}/MakeWaylandFixtures.cpp)
target_link_libraries(make_wayland_fixtures PRIVATE lumoskop_testsupport)

# Measures colours and the checkerboard in the compositor's screenshots.
add_executable(check_shot ${CMAKE_CURRENT_LIST_DIR}/CheckShot.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ShotChecks.cpp)
target_include_directories(check_shot PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(check_shot PRIVATE Qt6::Gui)

add_test(NAME e2e_wayland
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_wayland.sh $<TARGET_FILE:lumoskop>
            $<TARGET_FILE:make_wayland_fixtures> $<TARGET_FILE:check_shot>)
set_tests_properties(e2e_wayland PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
if(LUMOSKOP_SANITIZE)
    # Qt loads Mesa's EGL for OpenGL windows, which the viewer never opens; at exit Mesa leaks a
    # block from its software driver and unloads the driver first, so LeakSanitizer can neither
    # name nor suppress it. The sanitizer run leaves the EGL integration out (Qt warns that it
    # finds none) and paints through shared memory, as the viewer's widgets do with it too.
    set_tests_properties(e2e_wayland PROPERTIES
        ENVIRONMENT "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION=none")
endif()
