# One warning list for the project's own targets only.
add_library(quillmar_warnings INTERFACE)
target_compile_options(quillmar_warnings INTERFACE
  -Wall -Wextra -Wnon-virtual-dtor -Wsuggest-override -Woverloaded-virtual
  -Wcast-align -Wnull-dereference -Wimplicit-fallthrough -Wno-unused-parameter)

# Sources of one folder, picked up as files are added.
function(quillmar_glob_sources out_var dir)
  file(GLOB found CONFIGURE_DEPENDS
    ${dir}/*.cpp ${dir}/*.h)
  set(${out_var} ${found} PARENT_SCOPE)
endfunction()

# A static library per source folder: engine_core, engine_resources, ...
# Each folder links the folders it calls; cycles between static libraries are
# resolved by CMake repeating them on the link line.
function(quillmar_add_folder_library name dir)
  quillmar_glob_sources(sources ${dir})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  if(NOT sources)
    # A folder without sources yet still gives a target that others can link.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  target_link_libraries(${name} PRIVATE quillmar_warnings)
endfunction()

# One GoogleTest executable per test folder, registered with CTest.
function(quillmar_add_test_folder name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} quillmar_test_support quillmar_test_environments GTest::gtest GTest::gmock quillmar_warnings)
  # Tests that use the X server's focus, pointer or clipboard (suites named X11*) run one at a time.
  # Each test carries its executable's name as a label: `ctest -L game_session_tests` runs one folder.
  # NO_PRETTY_VALUES keeps each test's name as the test program gives it: a parameter without a
  # printer is otherwise written into the name as its bytes, pointers included, and the name then
  # changes with every build (which breaks `ctest --rerun-failed`).
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-X11*" NO_PRETTY_VALUES PROPERTIES LABELS ${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "X11*" NO_PRETTY_VALUES
                       PROPERTIES RESOURCE_LOCK x11_display LABELS ${name})
  # The whole program once more as one process: a test that leaves process-wide state behind fails
  # a later one here, while each passes in a process of its own above. It holds the display as its
  # X11* tests need; the run is longer than one test's default limit.
  add_test(NAME ${name}.OneProcess COMMAND ${name})
  set_tests_properties(${name}.OneProcess PROPERTIES RESOURCE_LOCK x11_display TIMEOUT 1500 LABELS ${name})
endfunction()

# Sources whose inlined system headers raise false -Wnull-dereference warnings get
# cmake/QuietSystemHeaders.h included first (see there): every source of the targets in STANDARD,
# whose containers inline the standard library's strings and shared pointers, and every source of
# the targets in ASIO that includes asio itself or through a project header it includes.
#   quillmar_quiet_system_headers(STANDARD <target>... ASIO <target>...)
# Targets that are not defined (tests or benchmarks switched off) are passed over.
function(quillmar_quiet_system_headers)
  cmake_parse_arguments(PARSE_ARGV 0 quiet "" "" "STANDARD;ASIO")
  set(header ${PROJECT_SOURCE_DIR}/cmake/QuietSystemHeaders.h)
  foreach(target ${quiet_STANDARD})
    if(TARGET ${target})
      target_compile_options(${target} PRIVATE "--include=${header}")
    endif()
  endforeach()
  foreach(target ${quiet_ASIO})
    if(NOT TARGET ${target})
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source ${sources})
      if(NOT source MATCHES "\\.cpp$" OR source MATCHES "\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
      # Generated sources do not exist yet and include no asio.
      if(NOT EXISTS ${path})
        continue()
      endif()
      file(STRINGS ${path} includes REGEX "^[ \t]*#[ \t]*include")
      set(seen "${includes}")
      foreach(line ${includes})
        # The match is read in a second if(): variables of a condition are expanded before it runs.
        if(line MATCHES "include[ \t]*\"([^\"]+)\"")
          set(included ${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_1})
          if(EXISTS ${included} AND NOT IS_DIRECTORY ${included})
            file(STRINGS ${included} nested REGEX "^[ \t]*#[ \t]*include")
            list(APPEND seen ${nested})
          endif()
        endif()
      endforeach()
      if(seen MATCHES "<asio[/.]")
        set_property(SOURCE ${path} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS
          "--include=${header}" -DQUILLMAR_QUIET_ASIO)
      endif()
    endforeach()
  endforeach()
endfunction()

# Every target defined in `dir` and the directories below it.
function(quillmar_collect_targets out dir)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    quillmar_collect_targets(nested ${subdirectory})
    list(APPEND found ${nested})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
