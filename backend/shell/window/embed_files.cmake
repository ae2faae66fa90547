# Writes a GResource description of every file under SOURCE_DIR (paths relative to it, under
# PREFIX) and compiles it into C source. Run at build time because the page's file names carry
# content hashes and only exist once the page has been built.
#
#   cmake -DSOURCE_DIR=... -DPREFIX=/app/tovra/page -DC_NAME=tovra_page -DOUTPUT=.../page_resources.c
#         [-DGLOB=*.png] -P embed_files.cmake

if(NOT GLOB)
  set(GLOB "*")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${GLOB}")
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "no files to embed in ${SOURCE_DIR}")
endif()

set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"${PREFIX}\">\n")
foreach(file IN LISTS files)
  # glib-compile-resources keeps the raw bytes when zlib cannot make a file smaller (fonts,
  # images), so asking for compression everywhere costs nothing at run time.
  string(APPEND xml "    <file compressed=\"true\">${file}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n</gresources>\n")

set(description "${OUTPUT}.gresource.xml")
file(WRITE "${description}.new" "${xml}")
file(COPY_FILE "${description}.new" "${description}" ONLY_IF_DIFFERENT)
file(REMOVE "${description}.new")

find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
execute_process(
  COMMAND "${GLIB_COMPILE_RESOURCES}" --generate-source "--c-name=${C_NAME}" "--sourcedir=${SOURCE_DIR}"
          "--target=${OUTPUT}" "${description}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "glib-compile-resources failed for ${SOURCE_DIR}")
endif()
