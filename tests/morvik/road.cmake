# The road of one sample runs the real parser, analyzer and notification library, and the notification tests'
# recording program as the profile's program delivery.
if(TARGET morvik_road_of_one_sample_test)
  foreach(_road_target tallox Zantrix Pellora pellora_recorder)
    add_dependencies(morvik_road_of_one_sample_test ${_road_target})
  endforeach()
  target_compile_definitions(morvik_road_of_one_sample_test PRIVATE
    PELLORA_RECORDER="$<TARGET_FILE:pellora_recorder>")
endif()
