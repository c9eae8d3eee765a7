# The service control test switches real services: the service manager's test helper registered under the names
# of the collector and the analysis service.
if(TARGET Tevrana_service_control_test)
  add_dependencies(Tevrana_service_control_test platform_service_helper)
  target_compile_definitions(Tevrana_service_control_test PRIVATE SERVICE_HELPER="$<TARGET_FILE:platform_service_helper>")
endif()
if(TARGET Tevrana_service_control_parts_test)
  add_dependencies(Tevrana_service_control_parts_test platform_service_helper)
  target_compile_definitions(Tevrana_service_control_parts_test PRIVATE
    SERVICE_HELPER="$<TARGET_FILE:platform_service_helper>")
endif()
