# The link test loads the real notification library, whose program delivery starts the notification tests'
# recording program.
if(TARGET morvik_notification_link_test AND TARGET Pellora)
  add_dependencies(morvik_notification_link_test Pellora pellora_recorder)
  target_compile_definitions(morvik_notification_link_test PRIVATE
    PELLORA_LIBRARY="$<TARGET_FILE:Pellora>" PELLORA_RECORDER="$<TARGET_FILE:pellora_recorder>")
endif()
