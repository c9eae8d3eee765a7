# The collector's service test runs the real kestrun program through the service manager.
if(TARGET kestrun_collector_test AND TARGET kestrun)
  add_dependencies(kestrun_collector_test kestrun)
endif()
# It reads what the collector wrote through the real tallox program.
if(TARGET kestrun_collector_test AND TARGET tallox)
  add_dependencies(kestrun_collector_test tallox)
endif()
