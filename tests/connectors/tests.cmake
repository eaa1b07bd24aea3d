# The identity-table test copies the DLL to stand in for CVSDK.FIL.
add_dependencies(test_connectors configurationupgrade)
# The handler factory's tests install the sample connector library and a
# product library without the handler export into a product directory.
add_dependencies(test_connectors sampleconnector)
# ... and a connector library whose handler is declared with plain virtual
# functions by the library itself.
add_dependencies(test_connectors plainconnector)
if(TARGET cvtif32)
    add_dependencies(test_connectors cvtif32)
endif()
