# Every header of engine/ and game/ compiles on its own: a generated one-line source per header
# (`#include "<header>"`) is checked syntax-only with the include paths and definitions of the
# folder library the header belongs to. A stamp per header and the compiler's dependency file keep
# the check incremental; nothing is linked and no object file is written.
#
# quillmar_add_header_check(<target> <folder>...): folders relative to the project root, each
# with a library named after it (engine/core -> engine_core, game/map -> game_map).
function(quillmar_add_header_check target)
  set(check_dir ${PROJECT_BINARY_DIR}/header_check)
  set(stamps)
  foreach(folder ${ARGN})
    string(REPLACE "/" "_" library ${folder})
    if(NOT TARGET ${library})
      message(FATAL_ERROR "quillmar_add_header_check: no library ${library} for ${folder}")
    endif()
    set(includes "$<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>")
    set(definitions "$<TARGET_PROPERTY:${library},COMPILE_DEFINITIONS>")
    file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    foreach(header ${headers})
      string(REGEX REPLACE "\\.h$" "" stem ${header})
      set(source ${check_dir}/${stem}.cpp)
      set(stamp ${check_dir}/${stem}.stamp)
      # Written only when missing, so a fresh configure does not make every check run again.
      if(NOT EXISTS ${source})
        file(WRITE ${source} "#include \"${header}\"\n")
      endif()
      add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_CXX_COMPILER} ${CMAKE_CXX20_STANDARD_COMPILE_OPTION} -fsyntax-only
          "$<$<BOOL:${definitions}>:-D$<JOIN:${definitions},;-D>>"
          "$<$<BOOL:${includes}>:-I$<JOIN:${includes},;-I>>"
          -MD -MF ${stamp}.d -MT ${stamp} ${source}
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${source}
        DEPFILE ${stamp}.d
        COMMENT "Checking that ${header} compiles alone"
        COMMAND_EXPAND_LISTS VERBATIM)
      list(APPEND stamps ${stamp})
    endforeach()
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${stamps})
  # The generated message headers ("schemas/*.pb.h") exist before any header that includes them is
  # checked.
  foreach(proto quillmar_sounds_proto quillmar_appearances_proto quillmar_staticdata_proto)
    if(TARGET ${proto})
      add_dependencies(${target} ${proto})
    endif()
  endforeach()
endfunction()
