# Each source folder builds one static library. Its users include its headers
# as "<folder>/<Name>.h" through an include root in the build tree that holds a
# link to that one folder, never the source tree itself: a library sees the
# headers of the libraries it links and nothing else, so an include against
# the layers does not compile.
#
# hlr_add_folder_library(<target> [QT] SOURCES <files...>)
#   QT   a Qt library (qt_add_library: moc, and its QML types can be
#        registered in the Halvaro module); without it a plain C++ one.
function(hlr_add_folder_library target)
    cmake_parse_arguments(ARG "QT" "" "SOURCES" ${ARGN})
    if(ARG_QT)
        qt_add_library(${target} STATIC ${ARG_SOURCES})
    else()
        add_library(${target} STATIC ${ARG_SOURCES})
    endif()
    hlr_expose_folder(${target})
endfunction()

# hlr_expose_folder(<target>): the headers of the current folder, included as
# "<folder>/<Name>.h" by whoever links <target>.
function(hlr_expose_folder target)
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    set(root ${CMAKE_BINARY_DIR}/include/${folder})
    if(NOT IS_SYMLINK ${root}/${folder})
        file(MAKE_DIRECTORY ${root})
        file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${root})
    else()
        target_include_directories(${target} PUBLIC ${root})
    endif()
endfunction()
