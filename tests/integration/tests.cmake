# The integration tests load the real DLL and the recording engine.
add_dependencies(test_integration configurationupgrade recordingengine)
# The end-to-end stage tests install the stand-in product: the binaries it copies.
add_dependencies(test_integration cvsyncEx TkSSlog cvtif32 cvcoreres sampleconnector)
# The data step tests name this connector library as a custom upgrade handler.
add_dependencies(test_integration historyconnector)
add_dependencies(test_integration cvupgrade cvsample cvproduct)
# The host program's report is read back as JSON.
target_link_libraries(test_integration PRIVATE cu_json)
# The output guard upgrades the benchmark's old configuration.
target_sources(test_integration PRIVATE ${CMAKE_SOURCE_DIR}/tools/cvbench/BenchConfiguration.cpp)
# The connector library built for Microsoft's C++ ABI: its tests run on their
# own (msvc_connector), reported as skipped where clang or lld-link is missing
# and left out of the run of the other integration tests.
add_dependencies(test_integration msvcconnector)
set_property(TEST integration APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=-MsvcConnectorLibrary.*")
if(CU_MSVC_CONNECTOR_DLL)
    add_test(NAME msvc_connector COMMAND test_integration --gtest_brief=1 --gtest_filter=MsvcConnectorLibrary.*
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
else()
    add_test(NAME msvc_connector COMMAND sh -c "echo 'msvcconnector.dll is not built: clang or lld-link missing'; exit 77")
endif()
set_tests_properties(msvc_connector PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${CU_TEST_TIMEOUT})
# The host program's summary of connector directories runs on the campaign's devices fixture.
target_link_libraries(test_integration PRIVATE cu_robustness)
