# The tool's service tests run the real kestrun program from the build's root folder, and the real vantelo program
# for its unattended run.
foreach(test vantelo_collector_service_test vantelo_unattended_install_test)
  if(TARGET ${test} AND TARGET kestrun)
    add_dependencies(${test} kestrun)
  endif()
  if(TARGET ${test} AND TARGET vantelo)
    add_dependencies(${test} vantelo)
  endif()
endforeach()
