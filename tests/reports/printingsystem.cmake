# A private cupsd with driver queues, and a scheduler that never answers.
peer_tests(tst_PrintingSystem)
target_link_libraries(tst_PrintingSystem PRIVATE Qt6::Network)
target_link_libraries(tst_PrintingSystem PRIVATE Cups::Cups)
