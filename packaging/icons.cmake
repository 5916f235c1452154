# Where the application icon comes from and where the build puts its sizes.
# Included by the bundle (which renders the icons, so that the window icon is a
# dependency of the page bundle) and by the install rules; values only.
include_guard(DIRECTORY)

set(TESSARY_ICON_SOURCE ${CMAKE_SOURCE_DIR}/packaging/icons/${TESSARY_IDENTIFIER}.svg)
# The 16-pixel icon is drawn for its size: the full drawing scaled that far
# down blurs into a square.
set(TESSARY_ICON_SOURCE_16 ${CMAKE_SOURCE_DIR}/packaging/icons/${TESSARY_IDENTIFIER}-16.svg)
set(TESSARY_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
# The sizes the hicolor theme looks for; the scalable icon is the source itself.
set(TESSARY_ICON_SIZES 16 24 32 48 64 128 256 512)

set(TESSARY_ICON_OUTPUTS "")
foreach(size IN LISTS TESSARY_ICON_SIZES)
  list(APPEND TESSARY_ICON_OUTPUTS
    ${TESSARY_ICON_DIR}/hicolor/${size}x${size}/apps/${TESSARY_IDENTIFIER}.png)
endforeach()
# The names other platforms' packaging expects, beside the theme sizes.
list(APPEND TESSARY_ICON_OUTPUTS
  ${TESSARY_ICON_DIR}/32x32.png ${TESSARY_ICON_DIR}/128x128.png ${TESSARY_ICON_DIR}/128x128@2x.png)

# Renderer: librsvg's command-line tool draws the SVG exactly; ImageMagick
# (which also writes the .ico) is the fall-back.
find_program(TESSARY_RSVG_CONVERT rsvg-convert)
find_program(TESSARY_MAGICK NAMES convert magick)
find_program(TESSARY_PNG2ICNS png2icns)
if(TESSARY_RSVG_CONVERT)
  set(TESSARY_ICON_RENDERER rsvg ${TESSARY_RSVG_CONVERT})
elseif(TESSARY_MAGICK)
  set(TESSARY_ICON_RENDERER magick ${TESSARY_MAGICK})
else()
  message(FATAL_ERROR "Rendering the application icon needs rsvg-convert (Debian: librsvg2-bin) or ImageMagick")
endif()

# The .ico and .icns only serve other platforms' packaging: made when a tool
# that writes the format is installed, skipped otherwise.
set(TESSARY_ICON_ICO "")
set(TESSARY_ICON_ICNS "")
if(TESSARY_MAGICK)
  set(TESSARY_ICON_ICO ${TESSARY_ICON_DIR}/icon.ico)
  list(APPEND TESSARY_ICON_OUTPUTS ${TESSARY_ICON_ICO})
endif()
if(TESSARY_PNG2ICNS)
  set(TESSARY_ICON_ICNS ${TESSARY_ICON_DIR}/icon.icns)
  list(APPEND TESSARY_ICON_OUTPUTS ${TESSARY_ICON_ICNS})
endif()
