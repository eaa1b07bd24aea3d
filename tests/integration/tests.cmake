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
