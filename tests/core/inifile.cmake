# The settings file's kill test: a helper that saves in a loop, killed by the test 2 x 1,000
# times; sized for a loaded machine.
add_executable(inifile_saver ${CMAKE_CURRENT_SOURCE_DIR}/core/inifile_saver.cpp)
target_link_libraries(inifile_saver PRIVATE core)
add_dependencies(tst_inifile inifile_saver)
target_compile_definitions(tst_inifile PRIVATE INIFILE_SAVER="$<TARGET_FILE:inifile_saver>")
# Qt Test's watchdog (300 s a function by default) below the test's own time-out: one kill
# test function may take minutes on a loaded machine.
set_tests_properties(tst_inifile PROPERTIES TIMEOUT 1200
                     ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTEST_FUNCTION_TIMEOUT=1000000")
