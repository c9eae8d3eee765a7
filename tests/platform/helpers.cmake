# Helpers of the process and library tests: a program that reports what it was started with, and a tiny module
# built the way plug-ins are. Both stay in tests/helpers, outside the root directory the build mirrors.
add_executable(platform_process_helper ${CMAKE_CURRENT_LIST_DIR}/helpers/process_helper.cpp)
set_target_properties(platform_process_helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/helpers)
tevrana_plugin(platform_test_plugin SOURCES ${CMAKE_CURRENT_LIST_DIR}/helpers/test_plugin.cpp)
set_target_properties(platform_test_plugin PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/helpers)

if(TARGET platform_process_test)
  add_dependencies(platform_process_test platform_process_helper)
  target_compile_definitions(platform_process_test PRIVATE
    PROCESS_HELPER="$<TARGET_FILE:platform_process_helper>")
endif()
if(TARGET platform_library_test)
  add_dependencies(platform_library_test platform_test_plugin)
  target_compile_definitions(platform_library_test PRIVATE TEST_PLUGIN="$<TARGET_FILE:platform_test_plugin>")
endif()
