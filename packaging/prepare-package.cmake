# Run by CPack on its staging folder, after the install rules and before the .deb is made.
#
# The install rules link yt-dlp, ffmpeg and ffprobe to wherever the build machine has them.
# The package must name the places Debian's packages put them, and, as Debian wants for links
# within /usr, relatively: /usr/libexec/tovra/ffmpeg -> ../../bin/ffmpeg.

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
set(app_dir "${root}/usr/libexec/tovra")
if(NOT IS_DIRECTORY "${app_dir}")
  message(FATAL_ERROR "prepare-package: ${app_dir} is missing; the install rules did not run as expected")
endif()

foreach(tool yt-dlp ffmpeg ffprobe)
  file(REMOVE "${app_dir}/${tool}")
  file(CREATE_LINK "../../bin/${tool}" "${app_dir}/${tool}" SYMBOLIC)
endforeach()

foreach(program tovra tovra-headless deno)
  if(IS_SYMLINK "${app_dir}/${program}" OR NOT EXISTS "${app_dir}/${program}")
    message(FATAL_ERROR "prepare-package: ${app_dir}/${program} must be a file of the package")
  endif()
endforeach()

# CPack has stripped our executables' symbols; the compiler's identification notes go as well,
# as Debian's own packaging tools do it.
find_program(objcopy objcopy REQUIRED)
foreach(program tovra tovra-headless)
  execute_process(COMMAND "${objcopy}" --remove-section=.comment --remove-section=.note "${app_dir}/${program}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The changelog names the version it describes; a package whose changelog lags behind would
# tell its users nothing about what they installed.
file(STRINGS "${CPACK_TOVRA_CHANGELOG}" latest LIMIT_COUNT 1)
if(NOT latest MATCHES "^tovra \\(([^)]+)\\)")
  message(FATAL_ERROR "prepare-package: cannot read the version in ${CPACK_TOVRA_CHANGELOG}: ${latest}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "prepare-package: ${CPACK_TOVRA_CHANGELOG} describes ${CMAKE_MATCH_1}, the package is "
                      "${CPACK_PACKAGE_VERSION}; add an entry for this version")
endif()

# Folders made by install(CODE) follow the builder's umask; a package's are 0755.
file(GLOB_RECURSE folders LIST_DIRECTORIES true "${root}/*")
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
    file(CHMOD "${folder}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
