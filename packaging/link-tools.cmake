# Puts the tools beside the executable: yt-dlp, ffmpeg and ffprobe as links to the system's
# tools, and deno (the JavaScript runtime yt-dlp needs for YouTube) from the npm package that
# scripts/install-deps.sh installs into packaging/deno.
#
#   cmake -DDESTINATION=<folder of the executable> [-DCOPY_DENO=ON] -P link-tools.cmake
#
# Whatever already lies at yt-dlp, ffmpeg or ffprobe is kept: a standalone yt-dlp release
# dropped in place of the link can update itself, and a reinstall must not undo that.
# deno is a link in a build folder; an installation gets a copy (COPY_DENO), because the source
# tree it came from may be gone later.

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

# npm installs only the package whose os, cpu and libc fit this machine, so one match at most.
file(GLOB deno_found "${CMAKE_CURRENT_LIST_DIR}/deno/node_modules/@deno/linux-*/deno")
list(LENGTH deno_found deno_count)
set(deno_target "${DESTINATION}/deno")
if(NOT deno_count EQUAL 1)
  set(deno_problem "deno not found in ${CMAKE_CURRENT_LIST_DIR}/deno/node_modules; run scripts/install-deps.sh")
  if(COPY_DENO)
    # An installation without it could not download from YouTube at all.
    message(FATAL_ERROR "${deno_problem}")
  endif()
  message(WARNING "${deno_problem}")
elseif(COPY_DENO)
  if(IS_SYMLINK "${deno_target}")
    file(REMOVE "${deno_target}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${deno_found}" "${deno_target}"
                  RESULT_VARIABLE deno_differs OUTPUT_QUIET ERROR_QUIET)
  if(deno_differs)
    message(STATUS "Installing: ${deno_target}")
    file(MAKE_DIRECTORY "${DESTINATION}")
    file(COPY_FILE "${deno_found}" "${deno_target}")
  else()
    message(STATUS "Up-to-date: ${deno_target}")
  endif()
  file(CHMOD "${deno_target}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
else()
  # A link that points elsewhere is renewed; a real file someone put there stays.
  if(IS_SYMLINK "${deno_target}")
    file(READ_SYMLINK "${deno_target}" deno_linked)
    if(NOT deno_linked STREQUAL deno_found)
      file(REMOVE "${deno_target}")
    endif()
  endif()
  if(NOT EXISTS "${deno_target}" AND NOT IS_SYMLINK "${deno_target}")
    file(MAKE_DIRECTORY "${DESTINATION}")
    file(CREATE_LINK "${deno_found}" "${deno_target}" SYMBOLIC)
  endif()
endif()
