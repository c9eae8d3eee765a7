# The screenshot test runs the screenshot program, so building the test builds the program too.
if(TARGET ui_screenshots_test)
  add_dependencies(ui_screenshots_test tevrana_screenshots)
endif()
