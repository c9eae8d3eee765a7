# The shell test runs the real kestrun program.
if(TARGET kestrun_kestrun_shell_test AND TARGET kestrun)
  add_dependencies(kestrun_kestrun_shell_test kestrun)
endif()
