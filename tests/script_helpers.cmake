# Helpers of the tests that are cmake -P scripts (install, archives, packages).

# Runs a command that must succeed; its output is shown only when it fails.
function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}")
  endif()
endfunction()

# Runs a program (a list: it may start with a wrapper such as `cmake -E env`) on an image and
# demands exactly this report on stdout, nothing on stderr, status 0.
function(expect_report program image report)
  execute_process(COMMAND ${program} ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "${report}\n" OR NOT err STREQUAL "")
    message(FATAL_ERROR "${program} on ${image}: status ${status}\n"
                        "stdout: [${out}]\nexpected: [${report}\n]\nstderr: [${err}]")
  endif()
endfunction()

# Fails unless the two lists are equal, showing both a line an item.
function(expect_list what actual expected)
  if(NOT actual STREQUAL expected)
    string(REPLACE ";" "\n  " actual "${actual}")
    string(REPLACE ";" "\n  " expected "${expected}")
    message(FATAL_ERROR "${what}:\n  ${actual}\nexpected:\n  ${expected}")
  endif()
endfunction()

# Sets `out` to what pkg-config prints for disc_image with the given arguments (such as --static
# --cflags --libs), read from the .pc files in `pc_dir` and, for the codecs a static library
# needs, the system's; never from another copy of disc_image installed elsewhere.
function(disc_image_pkg_config out pc_dir)
  execute_process(COMMAND pkg-config --variable pc_path pkg-config OUTPUT_VARIABLE system_dirs
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${pc_dir}:${system_dirs}
                          PKG_CONFIG_PATH= pkg-config ${ARGN} disc_image
                  RESULT_VARIABLE status OUTPUT_VARIABLE flags ERROR_VARIABLE error
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pkg-config ${ARGN} disc_image failed (${status}): ${error}")
  endif()
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

# Sets `out` to pkg-config's --static --cflags --libs of disc_image, as disc_image_pkg_config
# reads them. Further arguments go to pkg-config.
function(disc_image_pkg_config_flags out pc_dir)
  disc_image_pkg_config(flags ${pc_dir} ${ARGN} --static --cflags --libs)
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

# Fails unless pkg-config's flags `flags` take the headers and the library from `prefix`
# (whatever the path's spelling, such as the .pc file's folder followed by "..").
function(expect_pkg_config_prefix flags prefix libdir)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(found_include "")
  set(found_lib "")
  foreach(flag IN LISTS flags)
    if(flag MATCHES "^-I(.+)$")
      file(REAL_PATH "${CMAKE_MATCH_1}" found_include)
    elseif(flag MATCHES "^-L(.+)$")
      file(REAL_PATH "${CMAKE_MATCH_1}" found_lib)
    endif()
  endforeach()
  file(REAL_PATH "${prefix}/include" include)
  file(REAL_PATH "${prefix}/${libdir}" lib)
  if(NOT found_include STREQUAL include OR NOT found_lib STREQUAL lib)
    message(FATAL_ERROR "pkg-config points elsewhere than ${prefix}: ${flags}")
  endif()
endfunction()

# Fails unless an installed or packaged copy of a document holds exactly its source's bytes.
function(expect_same_file copy original)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${copy} ${original}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${copy} is not a copy of ${original}")
  endif()
endfunction()

# Fails unless `gz` is `original` compressed as Debian wants it, which a repeated build makes
# again byte for byte: the best compression, and no file name or time in the gzip header.
function(expect_compressed_copy gz original)
  # ID1 ID2 CM, FLG (no name, comment or extra field), MTIME (none), XFL (best compression).
  file(READ ${gz} header HEX LIMIT 9)
  if(NOT header STREQUAL "1f8b08000000000002")
    message(FATAL_ERROR "${gz}: gzip header ${header} holds a name, a time or no best compression")
  endif()
  execute_process(COMMAND gzip -dc ${gz} RESULT_VARIABLE status OUTPUT_VARIABLE text)
  file(READ ${original} expected)
  if(NOT status EQUAL 0 OR NOT text STREQUAL expected)
    message(FATAL_ERROR "${gz} (gzip -dc status ${status}) does not hold ${original}")
  endif()
endfunction()

# The reports of the sample images that the build writes.
set(sample_iso_report [[{"valid":true,"game_id":"GF7E01","internal_name":"STAR FOX ASSAULT","region":"USA","revision":0,"format":"ISO","size_bytes":1048576}]])
set(sample_ciso_report [[{"valid":true,"game_id":"GF7E01","internal_name":"STAR FOX ASSAULT","region":"USA","revision":0,"format":"CISO","size_bytes":65536}]])

# The functions of the C interface, as the DLL's .def file lists them, in `out`; those that only
# Windows has (UTF-16 paths) in `windows_only_out`.
function(c_interface_functions out windows_only_out def_file)
  file(STRINGS ${def_file} lines REGEX "^    disc_image_[a-z_]+$")
  list(TRANSFORM lines STRIP)
  set(windows_only ${lines})
  list(FILTER windows_only INCLUDE REGEX "_wide_")
  set(${out} ${lines} PARENT_SCOPE)
  set(${windows_only_out} ${windows_only} PARENT_SCOPE)
endfunction()
