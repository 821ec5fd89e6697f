# The triage end-to-end test runs the program binary under Xvfb like the print ones: it takes
# the same lock.
if(TARGET tst_e2e_triagem)
  add_dependencies(tst_e2e_triagem printcenter)
  set_tests_properties(tst_e2e_triagem PROPERTIES RESOURCE_LOCK e2e TIMEOUT ${PEER_TEST_TIMEOUT}
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTEST_FUNCTION_TIMEOUT=${E2E_FUNCTION_TIMEOUT_MS}")
endif()
