# The scale's end-to-end test runs the program binary under Xvfb like the print ones and takes
# the same lock; its fake scale is a pty pair of its own.
if(TARGET tst_e2e_scale)
  add_dependencies(tst_e2e_scale printcenter)
  set_tests_properties(tst_e2e_scale PROPERTIES RESOURCE_LOCK e2e TIMEOUT ${PEER_TEST_TIMEOUT}
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTEST_FUNCTION_TIMEOUT=${E2E_FUNCTION_TIMEOUT_MS}")
endif()
