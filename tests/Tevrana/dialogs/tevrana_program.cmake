# The preferences' placement test runs the control panel program itself.
if(TARGET Tevrana_preferences_x11_test AND TARGET Tevrana)
  add_dependencies(Tevrana_preferences_x11_test Tevrana)
endif()
