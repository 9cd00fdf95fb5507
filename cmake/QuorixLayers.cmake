# One static library per folder of src/, each compiled against an include root of its own that
# holds (links to) only its folder and the folders below it: an include pointing upwards does not
# compile. The suite proves it with quorix_add_layer_checks() (tests/CMakeLists.txt).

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
  # A windows/ folder holds the layer's Windows side: built for Windows only.
  if(NOT WIN32)
    list(FILTER sources EXCLUDE REGEX "/windows/[^/]*$")
  endif()
  add_library(quorix_${folder} STATIC ${sources})
  target_include_directories(quorix_${folder} PRIVATE ${QUORIX_INCLUDE_ROOTS}/${folder})
  foreach(dep IN LISTS arg_DEPENDS)
    target_link_libraries(quorix_${folder} PUBLIC quorix_${dep})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY QUORIX_LAYER_TARGETS quorix_${folder})
endfunction()

# The checks the suite runs on the layering (tests/CMakeLists.txt).
function(quorix_add_layer_checks)
  file(GLOB src_folders LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/src/*)
  set(folders)
  foreach(path IN LISTS src_folders)
    if(IS_DIRECTORY ${path})
      get_filename_component(folder ${path} NAME)
      list(APPEND folders ${folder})
      file(GLOB_RECURSE headers_${folder} RELATIVE ${PROJECT_SOURCE_DIR}/src ${path}/*.h)
      list(SORT headers_${folder})
    endif()
  endforeach()

  set(checks ${QUORIX_INCLUDE_ROOTS}/checks)
  file(MAKE_DIRECTORY ${checks})
  get_property(names GLOBAL PROPERTY QUORIX_ROOT_NAMES)
  foreach(name IN LISTS names)
    get_property(visible GLOBAL PROPERTY QUORIX_ROOT_FOLDERS_${name})
    get_property(headers GLOBAL PROPERTY QUORIX_ROOT_HEADERS_${name})
    set(probe "// What the ${name} include root shows: its own folder and those below, nothing else.\n")
    foreach(folder IN LISTS folders)
      # A header that stands for the folder: one the root does not show on its own.
      set(candidates ${headers_${folder}})
      if(headers)
        list(REMOVE_ITEM candidates ${headers})
      endif()
      if(NOT candidates)
        continue()
      endif()
      list(GET candidates 0 header)
      if(folder IN_LIST visible)
        string(APPEND probe "#if !__has_include(\"${header}\")\n#error \"${name} cannot see ${folder}/\"\n#endif\n")
      else()
        string(APPEND probe "#if __has_include(\"${header}\")\n#error \"${name} sees ${folder}/, which is not below it\"\n#endif\n")
      endif()
    endforeach()
    foreach(header IN LISTS headers)
      string(APPEND probe "#if !__has_include(\"${header}\")\n#error \"${name} cannot see ${header}\"\n#endif\n")
    endforeach()
    string(APPEND probe "#if __has_include(\"testkit/ScriptedD2xx.h\")\n#error \"${name} sees the test kit\"\n#endif\n")
    # The probe itself compiles: the first visible folder's header is included for real.
    list(GET visible 0 own)
    list(GET headers_${own} 0 header)
    string(APPEND probe "#include \"${header}\"\n")
    file(CONFIGURE OUTPUT ${checks}/${name}.cpp CONTENT "${probe}")
    set(system_includes)
    foreach(dir IN LISTS QUORIX_CHECK_SYSTEM_INCLUDES)  # libraries a cross compiler does not see by itself
      list(APPEND system_includes -isystem ${dir})
    endforeach()
    add_test(NAME Layers.IncludeRoot.${name}
             COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only ${system_includes} -I${QUORIX_INCLUDE_ROOTS}/${name}
                     ${checks}/${name}.cpp)
  endforeach()

  # The real thing, not only __has_include: communication code that includes a sequences header
  # stops at that include.
  file(CONFIGURE OUTPUT ${checks}/upward.cpp CONTENT
       "#include \"communication/CCommunication.h\"\n#include \"sequences/MainCommands.h\"\n")
  add_test(NAME Layers.UpwardIncludeDoesNotCompile
           COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only -I${QUORIX_INCLUDE_ROOTS}/communication
                   ${checks}/upward.cpp)
  set_tests_properties(Layers.UpwardIncludeDoesNotCompile PROPERTIES
    PASS_REGULAR_EXPRESSION "sequences/MainCommands.h(: No such file|' file not found)")

  # The command-line program, compiled with the include paths it really gets, cannot include the
  # window program's folder (its settings store lives in qtsettings/, below both).
  if(TARGET quorix-cli)
    # The program's own header is found first, so the paths are the real ones.
    file(CONFIGURE OUTPUT ${checks}/cli_app.cpp CONTENT "#include \"cli/CliOptions.h\"\n#include \"app/TfrmMain.h\"\n")
    set(cli_includes "$<TARGET_PROPERTY:quorix-cli,INCLUDE_DIRECTORIES>")
    add_test(NAME Layers.CliCannotIncludeApp
             COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only "-I$<JOIN:${cli_includes},;-I>"
                     ${checks}/cli_app.cpp
             COMMAND_EXPAND_LISTS)
    set_tests_properties(Layers.CliCannotIncludeApp PROPERTIES
      PASS_REGULAR_EXPRESSION "app/TfrmMain.h(: No such file|' file not found)")
  endif()

  # No include escapes its root through a relative path.
  add_test(NAME Layers.NoRelativeIncludes
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/CheckRelativeIncludes.cmake)

  # The programs hold no test code.
  foreach(program quorix-cli quorix)
    if(TARGET ${program})
      add_test(NAME Layers.NoTestCodeIn.${program}
               COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DPROGRAM=$<TARGET_FILE:${program}>
                       -P ${PROJECT_SOURCE_DIR}/cmake/CheckNoTestCode.cmake)
    endif()
  endforeach()
endfunction()
