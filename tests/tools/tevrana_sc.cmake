# tevrana-sc's test runs the real program on the service manager's test helper service.
if(TARGET tools_tevrana_sc_test)
  add_dependencies(tools_tevrana_sc_test tevrana-sc platform_service_helper)
  target_compile_definitions(tools_tevrana_sc_test PRIVATE
    TEVRANA_SC="$<TARGET_FILE:tevrana-sc>" SERVICE_HELPER="$<TARGET_FILE:platform_service_helper>")
endif()
