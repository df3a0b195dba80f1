# The codec libraries the image files stand on, found once for the whole
# build: PNG, JPEG, TIFF, WebP, GIF (read only), Little CMS for profiles and
# zlib under them. The targets are global, so that the tests of the codecs,
# which write and damage files with the same libraries, link them as they are.
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET GLOBAL libpng)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET GLOBAL zlib)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET GLOBAL libjpeg)
pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET GLOBAL libtiff-4)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET GLOBAL libwebp libwebpmux libwebpdemux)
pkg_check_modules(LCMS REQUIRED IMPORTED_TARGET GLOBAL lcms2)
# giflib ships no pkg-config file.
find_path(GIF_INCLUDE_DIR gif_lib.h REQUIRED)
find_library(GIF_LIBRARY gif REQUIRED)
if(NOT TARGET tinct_gif)
  add_library(tinct_gif UNKNOWN IMPORTED GLOBAL)
  set_target_properties(tinct_gif PROPERTIES IMPORTED_LOCATION ${GIF_LIBRARY}
                        INTERFACE_INCLUDE_DIRECTORIES ${GIF_INCLUDE_DIR})
endif()
