# One static library per folder of src/, each compiled against an include root of its own that
# holds (links to) only its folder and the folders below it: an include pointing upwards does not
# compile.

set(QUORIX_INCLUDE_ROOTS ${PROJECT_BINARY_DIR}/include-roots)

# quorix_include_root(<name> FOLDERS <src folder>... [HEADERS <src folder/header>...])
# Makes ${QUORIX_INCLUDE_ROOTS}/<name> with links to the given folders and single headers of
# src/, and records it for the layer checks.
function(quorix_include_root name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "FOLDERS;HEADERS")
  set(root ${QUORIX_INCLUDE_ROOTS}/${name})
  file(REMOVE_RECURSE ${root})  # removes the links, never what they point to
  file(MAKE_DIRECTORY ${root})
  foreach(folder IN LISTS arg_FOLDERS)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  foreach(header IN LISTS arg_HEADERS)
    get_filename_component(folder ${header} DIRECTORY)
    file(MAKE_DIRECTORY ${root}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${header} ${root}/${header} SYMBOLIC)
  endforeach()
  set_property(GLOBAL APPEND PROPERTY QUORIX_ROOT_NAMES ${name})
  set_property(GLOBAL PROPERTY QUORIX_ROOT_FOLDERS_${name} ${arg_FOLDERS})
  set_property(GLOBAL PROPERTY QUORIX_ROOT_HEADERS_${name} ${arg_HEADERS})
endfunction()

# quorix_layer(<folder> [DEPENDS <layer>...] [HEADERS <src folder/header>...])
# The library quorix_<folder> from every .cpp under src/<folder>. DEPENDS names the layers its
# code uses directly; they are linked PUBLIC and the folders they see become visible too.
# HEADERS makes single headers of another folder visible without linking it (constants only).
function(quorix_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DEPENDS;HEADERS")
  set(visible ${folder})
  foreach(dep IN LISTS arg_DEPENDS)
    get_property(below GLOBAL PROPERTY QUORIX_ROOT_FOLDERS_${dep})
    if(NOT below)
      message(FATAL_ERROR "layer ${folder}: declare ${dep} before it")
    endif()
    list(APPEND visible ${below})
  endforeach()
  list(REMOVE_DUPLICATES visible)
  quorix_include_root(${folder} FOLDERS ${visible} HEADERS ${arg_HEADERS})

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  add_library(quorix_${folder} STATIC ${sources})
  target_include_directories(quorix_${folder} PRIVATE ${QUORIX_INCLUDE_ROOTS}/${folder})
  foreach(dep IN LISTS arg_DEPENDS)
    target_link_libraries(quorix_${folder} PUBLIC quorix_${dep})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY QUORIX_LAYER_TARGETS quorix_${folder})
endfunction()
