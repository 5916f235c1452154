# Renders the application icon's SVG to every PNG size, at build time.
#   cmake -DSOURCE=icon.svg [-DSOURCE_16=icon-16.svg] -DOUT=<dir> -DNAME=<icon name> -DSIZES=16;24;...
#         -DRENDERER=rsvg;<path>|magick;<path> [-DMAGICK=<path>] [-DPNG2ICNS=<path>] -P render-icons.cmake
cmake_minimum_required(VERSION 3.25)

list(GET RENDERER 0 kind)
list(GET RENDERER 1 tool)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "Icon rendering failed (${status}): ${line}\n${errors}")
  endif()
endfunction()

foreach(size IN LISTS SIZES)
  set(dir ${OUT}/hicolor/${size}x${size}/apps)
  file(MAKE_DIRECTORY ${dir})
  set(png ${dir}/${NAME}.png)
  # the small size has a drawing of its own
  set(drawing ${SOURCE})
  if(size EQUAL 16 AND SOURCE_16)
    set(drawing ${SOURCE_16})
  endif()
  if(kind STREQUAL "rsvg")
    run(${tool} --width=${size} --height=${size} --format=png --output=${png} ${drawing})
  else()
    # A high density first so that the downscale, not the rasteriser, sets the size.
    run(${tool} -background none -density 384 ${drawing} -resize ${size}x${size} PNG32:${png})
  endif()
endforeach()

file(COPY_FILE ${OUT}/hicolor/32x32/apps/${NAME}.png ${OUT}/32x32.png)
file(COPY_FILE ${OUT}/hicolor/128x128/apps/${NAME}.png ${OUT}/128x128.png)
file(COPY_FILE ${OUT}/hicolor/256x256/apps/${NAME}.png ${OUT}/128x128@2x.png)

if(MAGICK)
  # An .ico holds images up to 256 pixels.
  set(images "")
  foreach(size 16 24 32 48 64 128 256)
    list(APPEND images ${OUT}/hicolor/${size}x${size}/apps/${NAME}.png)
  endforeach()
  run(${MAGICK} ${images} ${OUT}/icon.ico)
endif()
if(PNG2ICNS)
  set(images "")
  foreach(size 16 32 48 128 256 512)
    list(APPEND images ${OUT}/hicolor/${size}x${size}/apps/${NAME}.png)
  endforeach()
  run(${PNG2ICNS} ${OUT}/icon.icns ${images})
endif()
