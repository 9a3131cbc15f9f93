# Writes HEADER for IOP test code: with BINARY, the assembled words at BASE;
# with IMAGE, the path of a module image; and a constant per symbol of the
# nm listing in SYMBOLS whose type is in SYMBOL_TYPES (code labels when not
# given).
set(content "")
if(DEFINED BINARY)
  file(READ ${BINARY} hex HEX)
  string(LENGTH "${hex}" length)
  set(words "")
  set(position 0)
  while(position LESS length)
    string(SUBSTRING "${hex}" ${position} 8 bytes)
    string(SUBSTRING "${bytes}" 6 2 b3)
    string(SUBSTRING "${bytes}" 4 2 b2)
    string(SUBSTRING "${bytes}" 2 2 b1)
    string(SUBSTRING "${bytes}" 0 2 b0)
    string(APPEND words "0x${b3}${b2}${b1}${b0}, ")
    math(EXPR position "${position} + 8")
  endwhile()
  string(APPEND content "inline constexpr uint32_t kBase = ${BASE};\ninline constexpr uint32_t kWords[] = {${words}};\n")
endif()
if(DEFINED IMAGE)
  string(APPEND content "inline constexpr char kPath[] = \"${IMAGE}\";\n")
endif()
if(NOT DEFINED SYMBOL_TYPES)
  set(SYMBOL_TYPES tT)
endif()

file(STRINGS ${SYMBOLS} lines)
foreach(line IN LISTS lines)
  if(line MATCHES "^([0-9a-f]+) [${SYMBOL_TYPES}] ([A-Za-z_][A-Za-z0-9_]*)$")
    string(APPEND content "inline constexpr uint32_t ${CMAKE_MATCH_2} = 0x${CMAKE_MATCH_1};\n")
  endif()
endforeach()

file(WRITE ${HEADER} "#pragma once
// Generated from ${NAME}; do not edit.
#include <cstdint>

namespace iop_code::${NAME} {
${content}}  // namespace iop_code::${NAME}
")
