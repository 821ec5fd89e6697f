# Tests that start the fake or the hostile web server, or run tools.
peer_tests(tst_httpclient tst_lookup tst_formencoding tst_jobconverter)
