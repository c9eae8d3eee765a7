# The start-up tests run the control panel program itself.
if(TARGET Tevrana_tevrana_app_test AND TARGET Tevrana)
  add_dependencies(Tevrana_tevrana_app_test Tevrana)
endif()
if(TARGET Tevrana_main_frame_x11_test AND TARGET Tevrana)
  add_dependencies(Tevrana_main_frame_x11_test Tevrana)
endif()
