# The notification library's tests need stand-ins: a program to start (recording its argv, working folder,
# descriptors and standard input), the analysis service (recording the controls it gets), the dialog library, and
# the real SMTP server script; the exports test loads Pellora.so itself, and runs a caller of it as another user.
add_executable(pellora_recorder ${CMAKE_CURRENT_SOURCE_DIR}/Pellora/recorder_program.cpp)
add_executable(pellora_checker_service ${CMAKE_CURRENT_SOURCE_DIR}/Pellora/checker_service.cpp)
target_link_libraries(pellora_checker_service PRIVATE platform)
add_executable(pellora_activate_caller ${CMAKE_CURRENT_SOURCE_DIR}/Pellora/activate_caller.cpp)
target_link_libraries(pellora_activate_caller PRIVATE platform)
set_target_properties(pellora_recorder pellora_checker_service pellora_activate_caller PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
add_library(pellora_dialog_stub MODULE ${CMAKE_CURRENT_SOURCE_DIR}/Pellora/dialog_stub.cpp)
set_target_properties(pellora_dialog_stub PROPERTIES PREFIX "" OUTPUT_NAME PelloraDialog SUFFIX ".so"
  LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/pellora_dialog_stub)

foreach(_pellora_test Pellora_shell_delivery_test Pellora_mail_delivery_test Pellora_exports_test)
  if(TARGET ${_pellora_test})
    add_dependencies(${_pellora_test} pellora_recorder)
    target_compile_definitions(${_pellora_test} PRIVATE
      PELLORA_RECORDER="$<TARGET_FILE:pellora_recorder>"
      PELLORA_SMTP_SERVER="${CMAKE_CURRENT_SOURCE_DIR}/Pellora/smtp_server.py")
  endif()
endforeach()
if(TARGET Pellora_profile_test)
  add_dependencies(Pellora_profile_test pellora_checker_service)
  target_compile_definitions(Pellora_profile_test PRIVATE
    PELLORA_CHECKER_SERVICE="$<TARGET_FILE:pellora_checker_service>")
endif()
if(TARGET Pellora_exports_test AND TARGET Pellora)
  add_dependencies(Pellora_exports_test Pellora pellora_checker_service pellora_activate_caller pellora_dialog_stub)
  target_compile_definitions(Pellora_exports_test PRIVATE
    PELLORA_LIBRARY="$<TARGET_FILE:Pellora>"
    PELLORA_CHECKER_SERVICE="$<TARGET_FILE:pellora_checker_service>"
    PELLORA_ACTIVATE_CALLER="$<TARGET_FILE:pellora_activate_caller>"
    PELLORA_DIALOG_STUB="$<TARGET_FILE:pellora_dialog_stub>")
endif()
# The install test installs the whole build into a prefix of its own with the cmake that configured it.
if(TARGET Pellora_install_test)
  target_compile_definitions(Pellora_install_test PRIVATE
    TEVRANA_CMAKE_COMMAND="${CMAKE_COMMAND}" TEVRANA_BUILD_DIR="${PROJECT_BINARY_DIR}")
endif()
