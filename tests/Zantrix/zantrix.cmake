# The tests that load the plug-in as a host does need Zantrix.so built into the root's Plugins folder.
if(TARGET Zantrix)
  foreach(test Zantrix_exports_test shared_plugin_library_test)
    if(TARGET ${test})
      add_dependencies(${test} Zantrix)
    endif()
  endforeach()
endif()
