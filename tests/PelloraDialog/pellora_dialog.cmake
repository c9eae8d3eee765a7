# The dialog's export tests load the real libraries from a root folder as the control panel does: Pellora.so, which
# finds PelloraDialog.so beside it. The Qt Test programs are made after this file is read, so the wiring waits for
# the end of the folder.
function(_pellora_dialog_export_tests)
  foreach(_test PelloraDialog_exports_test PelloraDialog_exports_qtest)
    if(TARGET ${_test} AND TARGET Pellora AND TARGET PelloraDialog)
      add_dependencies(${_test} Pellora PelloraDialog)
      target_compile_definitions(${_test} PRIVATE
        PELLORA_LIBRARY="$<TARGET_FILE:Pellora>"
        PELLORA_DIALOG_LIBRARY="$<TARGET_FILE:PelloraDialog>")
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL _pellora_dialog_export_tests)

# The dialog driven as a user drives it, up to a mail on the real SMTP server the core's tests use.
if(TARGET PelloraDialog_notification_dialog_test AND TARGET Qt6::Test)
  target_link_libraries(PelloraDialog_notification_dialog_test PRIVATE Qt6::Test)
  target_compile_definitions(PelloraDialog_notification_dialog_test PRIVATE
    PELLORA_SMTP_SERVER="${CMAKE_CURRENT_SOURCE_DIR}/Pellora/smtp_server.py")
  if(TARGET Pellora)
    add_dependencies(PelloraDialog_notification_dialog_test Pellora)
    target_compile_definitions(PelloraDialog_notification_dialog_test PRIVATE PELLORA_LIBRARY="$<TARGET_FILE:Pellora>")
  endif()
endif()
