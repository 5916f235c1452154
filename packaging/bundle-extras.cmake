# Included by host/bundle before it generates the page bundle: renders the
# application icon (every size, for the window and for installing) and adds the
# 128-pixel one to the bundle as "/app-icon.png", the window's icon.
include(${CMAKE_SOURCE_DIR}/packaging/icons.cmake)

add_custom_command(
  OUTPUT ${TESSARY_ICON_OUTPUTS}
  COMMAND ${CMAKE_COMMAND}
          -DSOURCE=${TESSARY_ICON_SOURCE} -DSOURCE_16=${TESSARY_ICON_SOURCE_16}
          -DOUT=${TESSARY_ICON_DIR} -DNAME=${TESSARY_IDENTIFIER}
          "-DSIZES=${TESSARY_ICON_SIZES}" "-DRENDERER=${TESSARY_ICON_RENDERER}"
          "-DMAGICK=$<$<BOOL:${TESSARY_ICON_ICO}>:${TESSARY_MAGICK}>"
          "-DPNG2ICNS=$<$<BOOL:${TESSARY_ICON_ICNS}>:${TESSARY_PNG2ICNS}>"
          -P ${CMAKE_SOURCE_DIR}/packaging/render-icons.cmake
  DEPENDS ${TESSARY_ICON_SOURCE} ${TESSARY_ICON_SOURCE_16} ${CMAKE_SOURCE_DIR}/packaging/render-icons.cmake
          ${CMAKE_SOURCE_DIR}/packaging/icons.cmake
  COMMENT "Rendering the application icon"
  VERBATIM)
add_custom_target(tessary_icons ALL DEPENDS ${TESSARY_ICON_OUTPUTS})

list(APPEND TESSARY_BUNDLE_EXTRAS "/app-icon.png=${TESSARY_ICON_DIR}/128x128.png")
# The target, not only the file: the bundle then waits for the one icon
# command instead of running its own copy of it in a parallel build.
list(APPEND TESSARY_BUNDLE_EXTRA_DEPENDS ${TESSARY_ICON_DIR}/128x128.png tessary_icons)
