# The host's public headers as a program of one's own includes them:
# <tinct/host.h>, <tinct/declaration.h>, <tinct/pixmap.h> and the binary
# interface <tinct/plugin_abi.h>, <tinct/pixmap_abi.h>, all in one folder.
# In the tree they are named from its root ("platform/host/host.h"), so each
# is copied with its includes of the others renamed to the file beside it;
# an include of a header that is not public stops the configure, since the
# installed copy could not resolve it. The copies lie in the build tree's
# include/tinct/ too, where the examples built with the tree find them.
set(TINCT_PUBLIC_HEADERS
  abi/plugin_abi.h
  abi/pixmap_abi.h
  platform/pixmap/pixmap.h
  platform/host/host.h
  platform/host/declaration.h)
set(TINCT_PUBLIC_HEADER_DIR ${PROJECT_BINARY_DIR}/include/tinct)

function(tinct_copy_public_header source)
  set(path ${PROJECT_SOURCE_DIR}/${source})
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
  file(STRINGS ${path} lines)
  file(READ ${path} text)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\"")
      continue()
    endif()
    set(included ${CMAKE_MATCH_1})
    if(NOT included IN_LIST TINCT_PUBLIC_HEADERS)
      message(FATAL_ERROR "${source} is public but includes \"${included}\", which is not: "
              "make it public in cmake/public-headers.cmake or include it elsewhere")
    endif()
    get_filename_component(name ${included} NAME)
    string(REPLACE "\"${included}\"" "\"${name}\"" text "${text}")
  endforeach()
  get_filename_component(name ${source} NAME)
  # Rewritten only when it changes, so that a configure rebuilds nothing.
  file(WRITE ${TINCT_PUBLIC_HEADER_DIR}/${name}.new "${text}")
  file(COPY_FILE ${TINCT_PUBLIC_HEADER_DIR}/${name}.new ${TINCT_PUBLIC_HEADER_DIR}/${name} ONLY_IF_DIFFERENT)
  file(REMOVE ${TINCT_PUBLIC_HEADER_DIR}/${name}.new)
  install(FILES ${TINCT_PUBLIC_HEADER_DIR}/${name} DESTINATION ${TINCT_INCLUDE_INSTALL_DIR})
endfunction()

foreach(header IN LISTS TINCT_PUBLIC_HEADERS)
  tinct_copy_public_header(${header})
endforeach()
