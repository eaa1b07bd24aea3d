# The custom actions' units, linked in as cvmsiaction.dll links them.
target_link_libraries(test_msiaction PRIVATE cu_msiaction)
