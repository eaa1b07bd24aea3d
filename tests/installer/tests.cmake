# The installer tests install the sample packages, which the test
# installer_packages builds first with scripts/build-msi.sh (wixl, msibuild,
# and cvproduct under the build's Wine prefix); without wixl or msibuild both
# report themselves skipped.
set(CU_INSTALLER_DIR ${CMAKE_BINARY_DIR}/installer)
set(CU_BUILD_MSI ${CMAKE_SOURCE_DIR}/scripts/build-msi.sh)
add_test(NAME installer_packages COMMAND bash -c
    "rm -f '${CU_INSTALLER_DIR}'/*.msi && bash '${CU_BUILD_MSI}' '${CMAKE_BINARY_DIR}' '${CU_INSTALLER_DIR}/ConfigurationUpgradeSample.msi' && bash '${CU_BUILD_MSI}' --failing-action '${CMAKE_BINARY_DIR}' '${CU_INSTALLER_DIR}/ConfigurationUpgradeSampleFailing.msi'")
set_tests_properties(installer_packages PROPERTIES FIXTURES_SETUP cu_installer_packages SKIP_RETURN_CODE 77)
set_tests_properties(installer PROPERTIES FIXTURES_REQUIRED cu_installer_packages SKIP_RETURN_CODE 77)
# What the packages carry and what the tests run as child processes.
add_dependencies(test_installer cvmsiaction configurationupgrade cvproduct cvsample cvupgrade cvinspect
                 cvsyncEx TkSSlog cvtif32 cvcoreres sampleconnector)
target_link_libraries(test_installer PRIVATE cu_json)
