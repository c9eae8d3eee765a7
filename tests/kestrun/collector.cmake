# The collector's service test runs the real kestrun program through the service manager.
if(TARGET kestrun_collector_test AND TARGET kestrun)
  add_dependencies(kestrun_collector_test kestrun)
endif()
