# The scale against a fake scale on a socat pty pair, one pair per case.
peer_tests(tst_scale)
