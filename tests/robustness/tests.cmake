# The robustness campaign: damaged inputs of every old-configuration and
# product file run through the real DLL in a worker process.
add_library(cu_robustness STATIC
    ${CMAKE_CURRENT_LIST_DIR}/campaign/RobustnessFormats.cpp
    ${CMAKE_CURRENT_LIST_DIR}/campaign/InputMutator.cpp)
target_link_libraries(cu_robustness PUBLIC cu_test_support)
add_executable(robustnessworker ${CMAKE_CURRENT_LIST_DIR}/campaign/RobustnessWorker.cpp)
target_link_libraries(robustnessworker PRIVATE cu_robustness shell32)
target_link_libraries(test_robustness PRIVATE cu_robustness)
add_dependencies(test_robustness robustnessworker configurationupgrade cvsyncEx TkSSlog cvtif32 cvcoreres
                 sampleconnector historyconnector failingconnector)
# Its own label; make test runs it with a small budget (tests/robustness/README).
set_tests_properties(robustness PROPERTIES LABELS robustness)
