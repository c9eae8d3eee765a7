# The program test runs the built tallox.
if(TARGET tallox_binary_test AND TARGET tallox)
  add_dependencies(tallox_binary_test tallox)
endif()
