# Fails when the folders under src/ do not use each other as layers. Each
# folder is a layer, declared from the bottom up by the order of the
# add_subdirectory() lines of src/CMakeLists.txt, and built as the library
# qwk_<folder>; a file of folder A that includes "B/..." of another folder B
# is an arrow from A to B. It fails when
#   - B is declared above A (so the arrows can never come back round either);
#   - A's library does not name qwk_B in its target_link_libraries, and so
#     sees B's headers only because a layer it does name passes them on;
#   - A's library names a layer it includes nothing of;
#   - A's library passes B on (PUBLIC) while none of A's public headers
#     (include/A/) includes B, or keeps B to itself (PRIVATE) while one does.
# A program of the folder (add_executable) is held to the same lists, with
# the source files it names.
#
#   cmake -DSOURCE_DIR=<the project's src/> -P check_layers.cmake

cmake_minimum_required(VERSION 3.20)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

file(GLOB entries LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
set(layers "")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY ${SOURCE_DIR}/${entry})
    list(APPEND layers ${entry})
  endif()
endforeach()

# The layers that the lines of `includes` include, other than `layer` (if
# any), into the variable `out`.
function(included_layers layer includes out)
  set(found "")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^/\"]+)/.*" "\\1" target "${line}")
    if(NOT target STREQUAL layer AND target IN_LIST layers)
      list(APPEND found ${target})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# A folder's CMakeLists.txt without its comments, as one string.
function(read_lists layer out)
  file(READ ${SOURCE_DIR}/${layer}/CMakeLists.txt text)
  string(REGEX REPLACE "(^|\n)[ \t]*#[^\n]*" "\\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The targets of each folder: its library, and any program it builds, each
# with the files whose includes are its own (a program's: the sources it
# names; the library's: every other file of the folder).
set(problems "")
foreach(layer IN LISTS layers)
  read_lists(${layer} lists_${layer})
  set(library qwk_${layer})
  if(NOT lists_${layer} MATCHES "qwk_library\\([ \t\r\n]*${library}[ \t\r\n)]")
    list(APPEND problems "the folder ${layer} builds no library ${library}")
  endif()
  set(targets_${layer} ${library})
  set(owned "")
  string(REGEX MATCHALL "add_executable\\([^)]*\\)" programs "${lists_${layer}}")
  foreach(program IN LISTS programs)
    string(REGEX REPLACE "^add_executable\\((.*)\\)$" "\\1" words "${program}")
    separate_arguments(words UNIX_COMMAND "${words}")
    list(POP_FRONT words name)
    list(APPEND targets_${layer} ${name})
    set(files_${name} "")
    foreach(word IN LISTS words)
      if(word MATCHES "\\.(cpp|h)$")
        list(APPEND files_${name} ${SOURCE_DIR}/${layer}/${word})
        list(APPEND owned ${SOURCE_DIR}/${layer}/${word})
      endif()
    endforeach()
  endforeach()
  file(GLOB_RECURSE files_${library} ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  if(owned)
    list(REMOVE_ITEM files_${library} ${owned})
  endif()

  # The arrows of each target, and of the library's public headers. A
  # program includes its own folder's library too.
  set(arrows_${layer} "")
  foreach(target IN LISTS targets_${layer})
    set(own ${layer})
    if(NOT target STREQUAL library)
      set(own "")
    endif()
    set(arrows_${target} "")
    set(public_${target} "")
    foreach(file IN LISTS files_${target})
      file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^/\"]+/")
      included_layers("${own}" "${includes}" found)
      list(APPEND arrows_${target} ${found})
      if(file MATCHES "^${SOURCE_DIR}/${layer}/include/")
        list(APPEND public_${target} ${found})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES arrows_${target})
    list(REMOVE_DUPLICATES public_${target})
    list(APPEND arrows_${layer} ${arrows_${target}})
  endforeach()
  list(REMOVE_DUPLICATES arrows_${layer})
  list(REMOVE_ITEM arrows_${layer} ${layer})
endforeach()

# The declared order, and every arrow pointing down it.
file(STRINGS ${SOURCE_DIR}/CMakeLists.txt declarations REGEX "^[ \t]*add_subdirectory\\(")
set(order "")
foreach(line IN LISTS declarations)
  string(REGEX REPLACE "^[ \t]*add_subdirectory\\([ \t]*([^ \t)]+).*" "\\1" declared "${line}")
  list(APPEND order ${declared})
endforeach()
foreach(layer IN LISTS layers)
  list(FIND order ${layer} position)
  if(position LESS 0)
    message(FATAL_ERROR "the layer ${layer} is not declared in src/CMakeLists.txt")
  endif()
  foreach(target IN LISTS arrows_${layer})
    list(FIND order ${target} below)
    if(below GREATER position)
      message(FATAL_ERROR "${layer} includes ${target}, which is declared above it")
    endif()
  endforeach()
endforeach()

# A depth-first walk from every layer: reaching a layer still on the path
# closes a circle.
function(visit layer path)
  if(layer IN_LIST path)
    list(APPEND path ${layer})
    string(REPLACE ";" " -> " circle "${path}")
    message(FATAL_ERROR "the layers include each other in a circle: ${circle}")
  endif()
  if(done_${layer})
    return()
  endif()
  list(APPEND path ${layer})
  foreach(next IN LISTS arrows_${layer})
    visit(${next} "${path}")
  endforeach()
  set(done_${layer} TRUE PARENT_SCOPE)
endfunction()

foreach(layer IN LISTS layers)
  visit(${layer} "")
endforeach()

# Each target's link lists against its arrows. The layers a target names,
# from all of its target_link_libraries() calls: those it passes on (PUBLIC,
# INTERFACE, or no keyword, which CMake passes on too) and those it keeps.
foreach(layer IN LISTS layers)
  foreach(target IN LISTS targets_${layer})
    set(passed "")
    set(kept "")
    string(REGEX MATCHALL "target_link_libraries\\([ \t\r\n]*${target}[ \t\r\n][^)]*\\)" calls
           "${lists_${layer}}")
    foreach(call IN LISTS calls)
      string(REGEX REPLACE "^target_link_libraries\\((.*)\\)$" "\\1" words "${call}")
      separate_arguments(words UNIX_COMMAND "${words}")
      list(POP_FRONT words)
      set(into passed)
      foreach(word IN LISTS words)
        if(word STREQUAL "PRIVATE")
          set(into kept)
        elseif(word MATCHES "^(PUBLIC|INTERFACE)$")
          set(into passed)
        elseif(word MATCHES "^qwk_(.+)$" AND CMAKE_MATCH_1 IN_LIST layers)
          list(APPEND ${into} ${CMAKE_MATCH_1})
        endif()
      endforeach()
    endforeach()
    set(named ${passed} ${kept})
    foreach(used IN LISTS arrows_${target})
      if(NOT used IN_LIST named)
        list(APPEND problems "${target} includes ${used} but does not name qwk_${used} in its target_link_libraries")
      endif()
    endforeach()
    foreach(name IN LISTS named)
      if(NOT name IN_LIST arrows_${target})
        list(APPEND problems "${target} names qwk_${name} but includes nothing of ${name}")
      endif()
    endforeach()
    # Where a layer is passed on only a library's public headers say.
    if(target STREQUAL "qwk_${layer}")
      foreach(name IN LISTS passed)
        if(name IN_LIST arrows_${target} AND NOT name IN_LIST public_${target})
          list(APPEND problems "${target} passes qwk_${name} on (PUBLIC) but no header of ${layer}/include includes ${name}: name it PRIVATE")
        endif()
      endforeach()
      foreach(name IN LISTS public_${target})
        if(name IN_LIST named AND NOT name IN_LIST passed)
          list(APPEND problems "a header of ${layer}/include includes ${name} but ${target} keeps qwk_${name} PRIVATE: name it PUBLIC")
        endif()
      endforeach()
    endif()
    string(REPLACE ";" ", " shown "${arrows_${target}}")
    message(STATUS "${target} -> ${shown}")
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " shown)
  message(FATAL_ERROR "the link lists do not name exactly the layers each target includes:\n  ${shown}")
endif()
