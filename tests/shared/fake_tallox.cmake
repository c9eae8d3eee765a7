# The stand-in parser the statistics-run tests install as "tallox" in their root folders, and the real collector and
# parser that the end-to-end case runs.
add_executable(shared_fake_tallox ${CMAKE_CURRENT_SOURCE_DIR}/shared/fake_tallox.cpp)
set_target_properties(shared_fake_tallox PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
if(TARGET shared_statistics_runs_test)
  add_dependencies(shared_statistics_runs_test shared_fake_tallox)
  target_compile_definitions(shared_statistics_runs_test PRIVATE
    FAKE_TALLOX_PATH="$<TARGET_FILE:shared_fake_tallox>")
  foreach(program tallox kestrun)
    if(TARGET ${program})
      add_dependencies(shared_statistics_runs_test ${program})
    endif()
  endforeach()
endif()
