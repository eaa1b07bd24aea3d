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

# The test build of the DLL: the same libraries, with global allocation
# functions that fail a chosen allocation (allocfault/FailingAllocator.cpp),
# armed through exports of its own. Built beside the test doubles, never
# shipped.
add_library(configurationupgrade_allocfault SHARED
    ${CMAKE_SOURCE_DIR}/configurationupgrade/DllMain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/allocfault/FailingAllocator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/allocfault/configurationupgrade_allocfault.def)
set_target_properties(configurationupgrade_allocfault PROPERTIES PREFIX ""
                      RUNTIME_OUTPUT_DIRECTORY ${CU_TEST_DOUBLES_DIR})
target_link_libraries(configurationupgrade_allocfault PRIVATE configurationupgrade_lib)
target_link_options(configurationupgrade_allocfault PRIVATE -Wl,--kill-at -Wl,--exclude-all-symbols)
add_dependencies(test_robustness configurationupgrade_allocfault mutexholder upgraderun)
# An interrupted upgrade is inspected with cvinspect as a child process.
add_dependencies(test_robustness cvinspect)

# A nearly full volume: the NearlyFullVolume test on a small tmpfs mounted for
# the run (skipped where nothing can be mounted).
add_test(NAME robustness_full_volume
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/small-volume.sh $<TARGET_FILE_DIR:test_robustness>)
set_tests_properties(robustness_full_volume PROPERTIES LABELS robustness SKIP_RETURN_CODE 77
                     TIMEOUT ${CU_TEST_TIMEOUT})
