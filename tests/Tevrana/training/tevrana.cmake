# The wizard's tests, and the menu commands' test for the analyzer properties, load a small plug-in of their own;
# the end-to-end training test runs the real parser and analyzer over a buffer laid with the buffer module.
tevrana_plugin(tevrana_probe_plugin SOURCES ${CMAKE_CURRENT_LIST_DIR}/probe_plugin.cpp LINK tevrana_shared)
target_include_directories(tevrana_probe_plugin PRIVATE ${PROJECT_SOURCE_DIR})
set_target_properties(tevrana_probe_plugin PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/tevrana_helpers)

function(tevrana_wire_training_tests)
  foreach(_wizard_test Tevrana_training_wizard_model_test Tevrana_training_run_test Tevrana_training_wizard_qtest
          Tevrana_panel_commands_qtest)
    if(TARGET ${_wizard_test})
      add_dependencies(${_wizard_test} tevrana_probe_plugin)
      target_compile_definitions(${_wizard_test} PRIVATE PROBE_PLUGIN="$<TARGET_FILE:tevrana_probe_plugin>")
      foreach(_program tallox Zantrix)
        if(TARGET ${_program})
          add_dependencies(${_wizard_test} ${_program})
        endif()
      endforeach()
    endif()
  endforeach()
  if(TARGET Tevrana_training_run_test)
    target_link_libraries(Tevrana_training_run_test PRIVATE buffer_format)
  endif()
endfunction()
# The Qt Test programs are made after this file is read; wire them all once the folder is done.
cmake_language(DEFER CALL tevrana_wire_training_tests)
