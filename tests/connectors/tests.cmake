# The identity-table test copies the DLL to stand in for CVSDK.FIL.
add_dependencies(test_connectors configurationupgrade)
