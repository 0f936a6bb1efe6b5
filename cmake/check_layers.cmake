# Fails when a folder under src/ includes one that is not below it. Each
# folder is a layer, declared from the bottom up by the order of the
# add_subdirectory() lines of src/CMakeLists.txt; a file of folder A that
# includes "B/..." of another folder B is an arrow from A to B, and B must be
# declared before A. (So the arrows can never come back round either.)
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

# The arrows of each layer.
foreach(layer IN LISTS layers)
  set(arrows_${layer} "")
  file(GLOB_RECURSE files ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^/\"]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^/\"]+)/.*" "\\1" target "${line}")
      if(NOT target STREQUAL layer AND target IN_LIST layers)
        list(APPEND arrows_${layer} ${target})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES arrows_${layer})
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
  string(REPLACE ";" ", " shown "${arrows_${layer}}")
  message(STATUS "${layer} -> ${shown}")
endforeach()
