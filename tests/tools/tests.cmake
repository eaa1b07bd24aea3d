# The tool tests run cvinspect.exe as a child process.
add_dependencies(test_tools cvinspect)
