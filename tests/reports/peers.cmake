# Pages read back with poppler and zbar.
peer_tests(tst_Report)
