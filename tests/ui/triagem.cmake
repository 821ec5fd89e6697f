# The entry checks once more under a Brazilian locale: the window must adopt its number format.
if(TEST tst_triagem_entry)
  set_tests_properties(tst_triagem_entry PROPERTIES
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C;EXPECT_DECIMAL=.")
  add_test(NAME tst_triagem_entry_ptbr COMMAND tst_triagem_entry adoptsTheEnvironmentsNumberFormat)
  set_tests_properties(tst_triagem_entry_ptbr PROPERTIES TIMEOUT ${TEST_TIMEOUT}
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=pt_BR.UTF-8;EXPECT_DECIMAL=,")
endif()

# The scale line that hangs up, once more under a window system, whose event loop is the one
# that would spin on a dead line.
if(TEST tst_triagem_scale)
  add_test(NAME tst_triagem_scale_xvfb
           COMMAND xvfb-run -a $<TARGET_FILE:tst_triagem_scale> deadLineLeavesTheProgramIdle)
  set_tests_properties(tst_triagem_scale_xvfb PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=xcb")
endif()
