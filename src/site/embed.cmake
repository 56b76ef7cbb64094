# Writes a C++ source that holds files as byte arrays, so the executable carries its pages and
# its WebAssembly module without reading anything at run time.
#
#   cmake -DOUTPUT=<file.cpp> -DNAMES=<n1,n2> -DFILES=<f1,f2> -P embed.cmake
#
# NAMES and FILES are comma-separated lists of the same length. Each file becomes
# `std::span<const uint8_t> vmr::site::<name>()`.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "," ";" NAMES "${NAMES}")
string(REPLACE "," ";" FILES "${FILES}")

set(text "// Generated from the files of src/site; do not edit.\n")
string(APPEND text "#include \"site/assets.hpp\"\n\n#include <cstdint>\n#include <span>\n\nnamespace vmr::site {\n")
list(LENGTH NAMES count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET NAMES ${i} name)
  list(GET FILES ${i} file)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(APPEND text "\nnamespace {\nconst uint8_t k_${name}[${size} + 1] = {\n${bytes}0};\n}  // namespace\n")
  string(APPEND text "std::span<const uint8_t> ${name}() { return {k_${name}, ${size}}; }\n")
endforeach()
string(APPEND text "\n}  // namespace vmr::site\n")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
