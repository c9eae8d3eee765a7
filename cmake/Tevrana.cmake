# Helpers shared by every folder's CMakeLists.txt.

# tevrana_library(NAME [CONCERNS] [EXCLUDE file...] [LINK lib...]): a static library of every .cpp in the current
# folder except the listed ones (program mains), so that a module added to a folder needs no edit of any CMake
# file. With CONCERNS, the .cpp files of the folder's subfolders (one a concern) join it too.
function(tevrana_library name)
  cmake_parse_arguments(ARG "CONCERNS" "" "EXCLUDE;LINK" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(ARG_CONCERNS)
    file(GLOB concern_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/*.cpp)
    list(APPEND sources ${concern_sources})
  endif()
  foreach(ex ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LINK})
  endif()
endfunction()

# tevrana_plugin(NAME SOURCES... LINK ...): a library meant to be dlopen'ed. -fno-gnu-unique makes dlclose really
# unload it, which the analysis service relies on to drop a plug-in's caches. Everything the static libraries bring
# in stays inside the library: the host sees only the exports of SOURCES, and no object of theirs is bound
# process-wide (as a unique symbol of a library built without -fno-gnu-unique would be, pinning it in memory).
function(tevrana_plugin name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so")
  target_compile_options(${name} PRIVATE -fno-gnu-unique)
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
  target_link_options(${name} PRIVATE -Wl,--no-undefined -Wl,--exclude-libs,ALL)
endfunction()

# One test program of tests/FOLDER: the source, the libraries, where the fixtures and the built programs are, and
# the folder the test programs go to.
function(_tevrana_test_program target source folder)
  add_executable(${target} ${source})
  target_link_libraries(${target} PRIVATE ${ARGN} Threads::Threads)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE
    TEVRANA_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/${folder}/fixtures"
    TEVRANA_BINARY_DIR="${PROJECT_BINARY_DIR}"
    TEVRANA_ROOT_OUTPUT="${TEVRANA_ROOT_OUTPUT}")
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
endfunction()

# tevrana_tests(FOLDER [PREFIX name] LINK lib...): one GoogleTest program per tests/FOLDER/*_test.cpp, each case
# its own CTest test so that they run in parallel; the programs are named PREFIX_<file> (PREFIX is FOLDER unless
# given). A tests/FOLDER/*.cmake file may add what a test needs besides (helper programs, libraries to load).
function(tevrana_tests folder)
  cmake_parse_arguments(ARG "" "PREFIX" "LINK" ${ARGN})
  if(NOT ARG_PREFIX)
    set(ARG_PREFIX ${folder})
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
  foreach(test ${tests})
    get_filename_component(base ${test} NAME_WE)
    set(target ${ARG_PREFIX}_${base})
    _tevrana_test_program(${target} ${test} ${folder} ${ARG_LINK} GTest::gmock GTest::gtest_main)
    # A test under a real X server (*_x11_test) starts a server, a tray and the panel: it runs alone, so that a
    # loaded machine does not starve the programs it waits for.
    set(serial FALSE)
    if(base MATCHES "_x11_test$")
      set(serial TRUE)
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TEVRANA_BINARY_DIR=${PROJECT_BINARY_DIR}" RUN_SERIAL ${serial})
  endforeach()
  file(GLOB extras CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cmake)
  foreach(extra ${extras})
    include(${extra})
  endforeach()
endfunction()

# tevrana_qt_tests(FOLDER [PREFIX name] LINK lib...): one Qt Test program per tests/FOLDER/*_qtest.cpp, for what
# needs a window, named as tevrana_tests names its programs. Each runs as one CTest test on the offscreen platform,
# so the tests need no display.
function(tevrana_qt_tests folder)
  cmake_parse_arguments(ARG "" "PREFIX" "LINK" ${ARGN})
  if(NOT TARGET Qt6::Test)
    return()
  endif()
  if(NOT ARG_PREFIX)
    set(ARG_PREFIX ${folder})
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_qtest.cpp)
  foreach(test ${tests})
    get_filename_component(base ${test} NAME_WE)
    set(target ${ARG_PREFIX}_${base})
    _tevrana_test_program(${target} ${test} ${folder} ${ARG_LINK} Qt6::Test Qt6::Widgets)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TEVRANA_BINARY_DIR=${PROJECT_BINARY_DIR}")
  endforeach()
endfunction()

# tevrana_install(TARGET DESTINATION): installs a program or library of the system into DESTINATION below the
# prefix, and makes it part of `programs`, the target that builds just what the install puts in place (scripts/run
# builds that one; the tests and benchmarks are built by scripts/test).
function(tevrana_install target destination)
  if(NOT TARGET programs)
    add_custom_target(programs)
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${destination} LIBRARY DESTINATION ${destination})
  add_dependencies(programs ${target})
endfunction()
