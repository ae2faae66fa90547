# Puts yt-dlp, ffmpeg and ffprobe beside the executable as links to the system's tools.
# Whatever already lies there is kept: a standalone yt-dlp release dropped in place of the
# link can update itself, and a reinstall must not undo that.
#
#   cmake -DDESTINATION=<folder of the executable> -P link-tools.cmake

foreach(tool yt-dlp ffmpeg ffprobe)
  set(target "${DESTINATION}/${tool}")
  if(EXISTS "${target}" OR IS_SYMLINK "${target}")
    continue()
  endif()
  find_program(system_${tool} ${tool} PATHS /usr/bin NO_DEFAULT_PATH NO_CACHE)
  if(NOT system_${tool})
    find_program(system_${tool} ${tool} NO_CACHE)
  endif()
  if(NOT system_${tool})
    message(WARNING "${tool} not found; place it beside the executable in ${DESTINATION}")
    continue()
  endif()
  file(MAKE_DIRECTORY "${DESTINATION}")
  file(CREATE_LINK "${system_${tool}}" "${target}" SYMBOLIC)
endforeach()
