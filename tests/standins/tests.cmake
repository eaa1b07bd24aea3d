# The stand-in tests install a stand-in product: the binaries it copies.
add_dependencies(test_standins cvsyncEx TkSSlog cvtif32 cvcoreres sampleconnector)
# The engine's INI reader is compared with the platform's INI services.
target_sources(test_standins PRIVATE ${CMAKE_SOURCE_DIR}/standins/cvsyncEx/EngineIniFile.cpp)
