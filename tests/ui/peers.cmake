# Windows against the fake or hostile web server, a private cupsd, a fake scale or TCP clients.
peer_tests(tst_about tst_arwindow tst_arwindow_tcp tst_previewwindow tst_printroutine tst_triagem
           tst_triagem_lookups tst_triagem_scale tst_triagem_settings tst_versionmenu)
