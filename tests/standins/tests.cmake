# The stand-in tests install a stand-in product: the binaries it copies.
add_dependencies(test_standins cvsyncEx TkSSlog cvtif32 cvcoreres sampleconnector)
