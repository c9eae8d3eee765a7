# The tool's tests run the built program.
add_dependencies(tools_tevrana_reg_test tevrana-reg)
