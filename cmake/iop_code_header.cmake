# Writes HEADER from the assembled BINARY and the label list in SYMBOLS.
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

file(STRINGS ${SYMBOLS} lines)
set(labels "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([0-9a-f]+) [tT] ([A-Za-z_][A-Za-z0-9_]*)$")
    string(APPEND labels "inline constexpr uint32_t ${CMAKE_MATCH_2} = 0x${CMAKE_MATCH_1};\n")
  endif()
endforeach()

file(WRITE ${HEADER} "#pragma once
// Generated from ${NAME}.S; do not edit.
#include <cstdint>

namespace iop_code::${NAME} {
inline constexpr uint32_t kBase = ${BASE};
inline constexpr uint32_t kWords[] = {${words}};
${labels}}  // namespace iop_code::${NAME}
")
