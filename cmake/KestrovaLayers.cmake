# One static library per folder, with an include root of its own.
#
# A library's headers are reached as <folder/Header.h> through a directory in the build tree that
# holds a single link, <folder> -> the source folder. A target sees the include roots of the
# libraries it links and nothing else, so an include that runs against the layers (account/ naming
# app/, the core naming ui/, the stack naming client/) does not find its header and fails to compile.
#
#   kestrova_layer(<target> <folder> [INTERFACE] [SOURCES ...] [LINKS ...] [PRIVATE_LINKS ...])
#
# LINKS are the layers below (public: their include roots travel on); PRIVATE_LINKS are libraries
# used only inside the implementation.
function(kestrova_layer target folder)
    cmake_parse_arguments(PARSE_ARGV 2 layer "INTERFACE" "" "SOURCES;LINKS;PRIVATE_LINKS")
    get_filename_component(source ${folder} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(name ${source} NAME)
    set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
    file(MAKE_DIRECTORY ${root})
    if(NOT EXISTS ${root}/${name})
        file(CREATE_LINK ${source} ${root}/${name} SYMBOLIC)
    endif()
    if(layer_INTERFACE)
        add_library(${target} INTERFACE ${layer_SOURCES})
        target_include_directories(${target} INTERFACE ${root})
        target_link_libraries(${target} INTERFACE ${layer_LINKS})
    else()
        add_library(${target} STATIC ${layer_SOURCES})
        target_include_directories(${target} PUBLIC ${root})
        target_link_libraries(${target} PUBLIC ${layer_LINKS} PRIVATE ${layer_PRIVATE_LINKS})
    endif()
endfunction()
