# The profile storage file's lock tests start profilelocker; its probe tests load the DLL.
if(TARGET profilelocker)
    add_dependencies(test_legacy profilelocker configurationupgrade)
endif()
