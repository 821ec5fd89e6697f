# End-to-end tests run the program binary against a private CUPS scheduler and an Xvfb display;
# they share those machine resources (ports, X displays), so they never run side by side.
foreach(t tst_e2e_print tst_e2e_desktop)
  if(TARGET ${t})
    add_dependencies(${t} printcenter)
    set_tests_properties(${t} PROPERTIES RESOURCE_LOCK e2e TIMEOUT ${PEER_TEST_TIMEOUT}
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTEST_FUNCTION_TIMEOUT=${E2E_FUNCTION_TIMEOUT_MS}")
  endif()
endforeach()
# The packaging test installs the built program into a throwaway prefix.
if(TARGET tst_packaging)
  add_dependencies(tst_packaging printcenter)
  peer_tests(tst_packaging)
endif()
