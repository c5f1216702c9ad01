# embed_files(NAME file...) generates a source that holds the files' bytes
# as arrays, and sets NAME_SOURCES to it. The generated header
# "embedded/NAME.h" declares `dh::embedded::NAME` as a list of
# {path, bytes} entries, paths relative to the common base directory given
# as BASE (or the file names alone).
function(embed_files NAME)
  cmake_parse_arguments(E "" "BASE" "" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded)
  set(out_cpp ${out_dir}/${NAME}.cpp)
  set(out_h ${out_dir}/${NAME}.h)
  add_custom_command(
    OUTPUT ${out_cpp} ${out_h}
    COMMAND ${CMAKE_COMMAND} -DNAME=${NAME} -DOUT_CPP=${out_cpp} -DOUT_H=${out_h}
            -DBASE=${E_BASE} "-DFILES=${E_UNPARSED_ARGUMENTS}"
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedScript.cmake
    DEPENDS ${E_UNPARSED_ARGUMENTS} ${PROJECT_SOURCE_DIR}/cmake/EmbedScript.cmake
    COMMENT "Embedding ${NAME}"
    VERBATIM)
  set(${NAME}_SOURCES ${out_cpp} ${out_h} PARENT_SCOPE)
endfunction()
