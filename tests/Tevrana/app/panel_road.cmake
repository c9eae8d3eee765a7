# The panel's road runs the real parser and analyzer behind the windows' logic, and the analysis service's cycle.
if(TARGET Tevrana_panel_road_test)
  target_link_libraries(Tevrana_panel_road_test PRIVATE morvik_core buffer_format)
  foreach(_road_program tallox Zantrix)
    if(TARGET ${_road_program})
      add_dependencies(Tevrana_panel_road_test ${_road_program})
    endif()
  endforeach()
endif()
