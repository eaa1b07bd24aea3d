# The user filter tests read the operator words of the real language resource
# library (bin/1033/cvcoreres.dll).
if(TARGET cvcoreres)
    add_dependencies(test_steps cvcoreres)
endif()
if(TARGET cvtif32)
    add_dependencies(test_steps cvtif32)
endif()
