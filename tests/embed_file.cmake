# embed_file(<output.cpp> <input> <symbol>): a C++ source that defines `const unsigned char
# <symbol>[]` and `const std::size_t <symbol>_size` holding the bytes of <input>, so that a test
# program reads a file of the tree wherever it runs (under Wine too) without a path.
function(embed_file output input symbol)
  file(READ ${input} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
  file(WRITE ${output}.new "#include <cstddef>\nextern const unsigned char ${symbol}[];\nextern const std::size_t ${symbol}_size;\nconst unsigned char ${symbol}[] = {\n${bytes}};\nconst std::size_t ${symbol}_size = sizeof ${symbol};\n")
  file(COPY_FILE ${output}.new ${output} ONLY_IF_DIFFERENT)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
endfunction()
