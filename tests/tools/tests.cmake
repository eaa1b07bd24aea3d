# The tool tests run cvinspect.exe as a child process, and read the headers of every tool.
add_dependencies(test_tools cvinspect cvupgrade cvproduct cvsample cvbench)
# cvupgrade's summary is tested on records that the tests write.
target_link_libraries(test_tools PRIVATE cu_upgrade_host)
