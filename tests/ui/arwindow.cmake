# AR window tests that listen on the fixed TCP port 2219 must never run at the same time.
foreach(test tst_arwindow_tcp)
  if(TEST ${test})
    set_tests_properties(${test} PROPERTIES RESOURCE_LOCK port2219
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endforeach()
