# Compiles packaging/yt-dlp-release-key.asc into the supply library, so the engine update checks
# signatures against exactly the key this build shipped with; nothing reads it at run time.
set(tovra_release_key_file ${PROJECT_SOURCE_DIR}/packaging/yt-dlp-release-key.asc)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tovra_release_key_file})
file(READ ${tovra_release_key_file} TOVRA_RELEASE_KEY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/release_key_data.h.in
  ${CMAKE_CURRENT_BINARY_DIR}/generated/release_key_data.h @ONLY)
target_include_directories(tovra_supply PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
