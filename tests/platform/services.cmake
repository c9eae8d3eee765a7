# The service manager's tests start a small service of their own, which also serves as a one-call client when a
# test runs it as another user. It stays in tests/helpers, outside the root directory the build mirrors.
add_executable(platform_service_helper ${CMAKE_CURRENT_LIST_DIR}/helpers_services/service_helper.cpp)
target_link_libraries(platform_service_helper PRIVATE platform)
target_include_directories(platform_service_helper PRIVATE ${PROJECT_SOURCE_DIR})
set_target_properties(platform_service_helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/helpers)

foreach(test platform_services_test platform_services_access_test)
  if(TARGET ${test})
    add_dependencies(${test} platform_service_helper)
    target_compile_definitions(${test} PRIVATE SERVICE_HELPER="$<TARGET_FILE:platform_service_helper>")
  endif()
endforeach()
