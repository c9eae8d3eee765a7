# The analysis service's tests load stand-ins beside the real analyzer: a scripted plug-in built twice (variants A
# and B, so a test can replace one by the other on disk) and a notification library that records its calls. All
# stay in tests/morvik_helpers, outside the root directory the build mirrors. The shell test runs the real morvik.
foreach(_variant A B)
  tevrana_plugin(morvik_scripted_plugin_${_variant} SOURCES ${CMAKE_CURRENT_LIST_DIR}/scripted_plugin.cpp)
  target_include_directories(morvik_scripted_plugin_${_variant} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(morvik_scripted_plugin_${_variant} PRIVATE SCRIPTED_VARIANT="${_variant}")
endforeach()
tevrana_plugin(morvik_recording_notifier SOURCES ${CMAKE_CURRENT_LIST_DIR}/recording_notifier.cpp)
target_include_directories(morvik_recording_notifier PRIVATE ${PROJECT_SOURCE_DIR})
set_target_properties(morvik_scripted_plugin_A morvik_scripted_plugin_B morvik_recording_notifier PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/morvik_helpers)

foreach(_morvik_test morvik_check_cycle_test morvik_morvik_shell_test)
  if(TARGET ${_morvik_test})
    add_dependencies(${_morvik_test} morvik_scripted_plugin_A morvik_scripted_plugin_B morvik_recording_notifier)
    target_compile_definitions(${_morvik_test} PRIVATE
      SCRIPTED_PLUGIN_A="$<TARGET_FILE:morvik_scripted_plugin_A>"
      SCRIPTED_PLUGIN_B="$<TARGET_FILE:morvik_scripted_plugin_B>"
      RECORDING_NOTIFIER="$<TARGET_FILE:morvik_recording_notifier>")
    foreach(_program Zantrix morvik)
      if(TARGET ${_program})
        add_dependencies(${_morvik_test} ${_program})
      endif()
    endforeach()
  endif()
endforeach()
