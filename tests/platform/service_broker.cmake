# The broker's test runs the real `tevrana-sc serve` and starts the service manager's test helper through it.
if(TARGET platform_service_broker_test)
  add_dependencies(platform_service_broker_test tevrana-sc platform_service_helper)
  target_compile_definitions(platform_service_broker_test PRIVATE
    TEVRANA_SC="$<TARGET_FILE:tevrana-sc>" SERVICE_HELPER="$<TARGET_FILE:platform_service_helper>")
endif()
