# The start-up tests run the control panel program itself.
if(TARGET Tevrana_tevrana_app_test AND TARGET Tevrana)
  add_dependencies(Tevrana_tevrana_app_test Tevrana)
endif()
