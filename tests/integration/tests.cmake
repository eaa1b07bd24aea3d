# The integration tests load the real DLL and the recording engine.
add_dependencies(test_integration configurationupgrade recordingengine)
