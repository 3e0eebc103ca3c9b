# Writes a C++ source that holds a file's bytes as an array:
#   cmake -DINPUT=<file> -DOUTPUT=<source.cpp> -DSYMBOL=<name> -P embed_file.cmake
# The array is korvath::<SYMBOL>, of type const unsigned char[]; its length is
# korvath::<SYMBOL>Size, a std::size_t.
file(READ "${INPUT}" hex HEX)
file(SIZE "${INPUT}" size)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line.
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n  " bytes "${bytes}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${name} by embed_file.cmake; do not edit.\n"
  "#include <cstddef>\n"
  "namespace korvath {\n"
  "extern const unsigned char ${SYMBOL}[] = {\n  ${bytes}\n};\n"
  "extern const std::size_t ${SYMBOL}Size = ${size};\n"
  "}  // namespace korvath\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
