# A private cupsd with driver queues, and a scheduler that never answers.
peer_tests(tst_PrintingSystem)
