# Fails when a file of a lower layer includes a header of a higher one.
# From the bottom up the layers are data, export, engine and app: each may
# include its own headers and those of the layers below it.
#
#   cmake -DROOT=<folder holding the layer folders> -P CheckLayers.cmake

set(layers data export engine app)
if(NOT ROOT OR NOT IS_DIRECTORY "${ROOT}")
    message(FATAL_ERROR "CheckLayers: ROOT must name the folder that holds ${layers}")
endif()

set(checked 0)
set(violations 0)
foreach(layer IN LISTS layers)
    list(FIND layers ${layer} rank)
    file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/${layer}/*")
    list(SORT files)
    foreach(file IN LISTS files)
        math(EXPR checked "${checked} + 1")
        file(STRINGS "${ROOT}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
        foreach(line IN LISTS includes)
            string(REGEX MATCH "[\"<]([^\">]+)[\">]" _ "${line}")
            set(header "${CMAKE_MATCH_1}")
            string(REGEX MATCH "^([^/]+)/" _ "${header}")
            list(FIND layers "${CMAKE_MATCH_1}" headerRank)
            if(headerRank GREATER rank)
                message("${file}: includes ${header} of the higher layer ${CMAKE_MATCH_1}")
                math(EXPR violations "${violations} + 1")
            endif()
        endforeach()
    endforeach()
endforeach()

if(violations GREATER 0)
    string(JOIN ", " order ${layers})
    message(FATAL_ERROR "${violations} include(s) reach a higher layer (from the bottom: ${order})")
endif()
message("Layers hold: ${checked} files, no include reaches a higher layer")
