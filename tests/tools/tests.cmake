# The tool tests run cvinspect.exe as a child process, and read the headers of every tool.
add_dependencies(test_tools cvinspect cvupgrade cvproduct cvsample cvbench)
