# The job runner's test runs the real windows against the fake web server and TCP clients.
peer_tests(tst_jobrunner)
