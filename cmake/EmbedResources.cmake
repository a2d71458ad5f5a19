# embed_resources(<target> FUNCTION <name> FILES <file>...)
# Adds to <target> a generated source whose function <name>() registers the
# files with the framework's resources under their file names.
function(embed_resources target)
  cmake_parse_arguments(EMBED "" "FUNCTION" "FILES" ${ARGN})
  string(REPLACE "::" "_" file_name "${EMBED_FUNCTION}")
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${file_name}.cpp)
  string(REPLACE ";" "|" files_argument "${EMBED_FILES}")
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DFUNCTION=${EMBED_FUNCTION} "-DFILES=${files_argument}"
            -P ${PROJECT_SOURCE_DIR}/cmake/GenerateResources.cmake
    DEPENDS ${EMBED_FILES} ${PROJECT_SOURCE_DIR}/cmake/GenerateResources.cmake
    COMMENT "Embedding resources for ${EMBED_FUNCTION}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
