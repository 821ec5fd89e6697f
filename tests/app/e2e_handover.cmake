# The hand-over, drag and run-script tests run the program binary under Xvfb with a private CUPS
# scheduler, like the print ones: they take the same lock. Two small X11 clients serve them: a
# drag source (a Qt window offering files as text/uri-list) and a window closer (the close box's
# request).
if(NOT TARGET drag_source)
  add_executable(drag_source ${CMAKE_CURRENT_SOURCE_DIR}/app/drag_source.cpp)
  target_link_libraries(drag_source PRIVATE Qt6::Widgets)
  find_package(X11 REQUIRED)
  add_executable(close_window ${CMAKE_CURRENT_SOURCE_DIR}/app/close_window.cpp)
  target_link_libraries(close_window PRIVATE X11::X11)
endif()
foreach(t tst_e2e_handover tst_e2e_drag tst_e2e_runscript)
  if(TARGET ${t})
    add_dependencies(${t} printcenter drag_source close_window)
    target_compile_definitions(${t} PRIVATE DRAG_SOURCE_PATH="$<TARGET_FILE:drag_source>"
                               CLOSE_WINDOW_PATH="$<TARGET_FILE:close_window>")
    set_tests_properties(${t} PROPERTIES RESOURCE_LOCK e2e TIMEOUT 1500
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTEST_FUNCTION_TIMEOUT=${E2E_FUNCTION_TIMEOUT_MS}")
  endif()
endforeach()
