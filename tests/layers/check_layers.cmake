# Fails when an include goes against the layers of the design: each folder may include only
# itself and the folders below it.
#
#   app/                           the top: wires everything together
#   editors/ recorder/ windows/    scheduler/ player/ db/ platform/ core/
#   web/                           scheduler/ player/ db/ platform/ core/
#   scheduler/                     player/ db/ platform/ core/
#   player/                        platform/ core/ and the library's public header sonvox/api/
#   db/ platform/                  core/
#   core/                          nothing of the program
#   sonvox/                        only itself
#
# Folders that do not exist yet are covered as soon as they appear.
#
#   cmake -DROOT=<source tree> -P check_layers.cmake

if(NOT DEFINED ROOT)
  message(FATAL_ERROR "check_layers: ROOT is not set")
endif()

set(all_folders app core db platform player scheduler windows editors recorder web sonvox)
set(uses_app core db platform player scheduler windows editors recorder web sonvox/api)
set(uses_editors scheduler player db platform core)
set(uses_recorder scheduler player db platform core)
set(uses_windows scheduler player db platform core)
set(uses_web scheduler player db platform core)
set(uses_scheduler player db platform core)
set(uses_player platform core sonvox/api)
set(uses_db core)
set(uses_platform core)
set(uses_core "")
set(uses_sonvox sonvox)

set(violations "")
foreach(folder IN LISTS all_folders)
  if(NOT IS_DIRECTORY "${ROOT}/${folder}")
    continue()
  endif()
  set(allowed ${folder} ${uses_${folder}})
  file(GLOB_RECURSE sources "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.hpp" "${ROOT}/${folder}/*.c"
       "${ROOT}/${folder}/*.cc" "${ROOT}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
      if(NOT line MATCHES "#[ \t]*include[ \t]*[\"<](\\.\\./)*([a-z_]+)/([^\">]*)")
        continue()
      endif()
      set(target "${CMAKE_MATCH_2}")
      set(rest "${CMAKE_MATCH_3}")
      list(FIND all_folders "${target}" known)
      if(known LESS 0)
        continue() # not a folder of this tree (a system or Qt header)
      endif()
      set(ok FALSE)
      foreach(a IN LISTS allowed)
        if(a STREQUAL target)
          set(ok TRUE)
        elseif(a MATCHES "^${target}/(.*)$")
          set(part "${CMAKE_MATCH_1}")
          if(rest MATCHES "^${part}/")
            set(ok TRUE) # a named part of a folder (sonvox/api/)
          endif()
        endif()
      endforeach()
      if(NOT ok)
        file(RELATIVE_PATH shown "${ROOT}" "${source}")
        string(STRIP "${line}" line)
        list(APPEND violations "${shown}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "includes against the layers:\n  ${text}")
endif()
message(STATUS "layers: every include points down")
