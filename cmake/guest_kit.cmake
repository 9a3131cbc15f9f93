# The guest test kit: R5900 programs built at build time with Debian's MIPS cross compiler.

find_program(HALVORSUND_MIPS_GCC mipsel-linux-gnu-gcc REQUIRED)

set(HALVORSUND_GUEST_KIT_DIR ${PROJECT_SOURCE_DIR}/tests/guest/kit)
# The console's own calling convention, which every library replacement
# reads: 64-bit registers with 32-bit long and pointers, integer arguments in
# a0-a3 and t0-t3 (a 64-bit value or soft-float double in one register), then
# 8-byte stack words from sp; single floats in f12-f19.
# The cross assembler puts the operand of SQRT.S and RSQRT.S in the fs field
# where the R5900 reads ft: guest tests write those two with .word.
set(HALVORSUND_GUEST_EE_FLAGS
  -march=r5900 -mabi=eabi -mlong32 -msingle-float -mno-abicalls -fno-pic -G0
  -ffreestanding -nostdlib -static -O2 -fno-tree-loop-distribute-patterns
  -Wall -Wextra -Werror -I${PROJECT_SOURCE_DIR}/tests/guest/include)
set(HALVORSUND_GUEST_KIT_SOURCES
  ${HALVORSUND_GUEST_KIT_DIR}/crt0.S
  ${HALVORSUND_GUEST_KIT_DIR}/libgcc.c
  ${HALVORSUND_GUEST_KIT_DIR}/libc.c)

# halvorsund_guest_elf(<target> SOURCES <c and S files...> [FLAGS ...])
# Builds <target>.elf in the current binary folder, linked at 0x100000 with the
# kit's crt0; the path is in the target property GUEST_ELF. The ELF is rebuilt
# when a header of the kit or one beside a source changes.
function(halvorsund_guest_elf target)
  cmake_parse_arguments(ARG "" "" "SOURCES;FLAGS" ${ARGN})
  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${target}.elf)
  set(sources)
  set(header_patterns ${PROJECT_SOURCE_DIR}/tests/guest/include/*.h)
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(absolute ${source} ABSOLUTE)
    get_filename_component(folder ${absolute} DIRECTORY)
    list(APPEND sources ${absolute})
    list(APPEND header_patterns ${folder}/*.h)
  endforeach()
  list(REMOVE_DUPLICATES header_patterns)
  file(GLOB kit_headers CONFIGURE_DEPENDS ${header_patterns})
  add_custom_command(
    OUTPUT ${elf}
    COMMAND ${HALVORSUND_MIPS_GCC} ${HALVORSUND_GUEST_EE_FLAGS} ${ARG_FLAGS}
            -T ${HALVORSUND_GUEST_KIT_DIR}/link.ld
            ${HALVORSUND_GUEST_KIT_SOURCES} ${sources} -o ${elf}
    DEPENDS ${sources} ${HALVORSUND_GUEST_KIT_SOURCES} ${HALVORSUND_GUEST_KIT_DIR}/link.ld ${kit_headers}
    COMMENT "Guest ELF ${target}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${elf})
  set_target_properties(${target} PROPERTIES GUEST_ELF ${elf})
endfunction()

find_program(HALVORSUND_MIPS_OBJCOPY mipsel-linux-gnu-objcopy REQUIRED)

# halvorsund_guest_overlay(<target> SOURCE <S file> FILE <overlay file name>)
# Builds an overlay image as the game's loader leaves it at 0x3F8F00: the
# bytes of the source's .text, linked there without the kit. The path is in
# the target property GUEST_OVERLAY; the file keeps its name, which the
# description's overlay line matches.
function(halvorsund_guest_overlay target)
  cmake_parse_arguments(ARG "" "SOURCE;FILE" "" ${ARGN})
  get_filename_component(source ${ARG_SOURCE} ABSOLUTE)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(image ${folder}/${ARG_FILE})
  add_custom_command(
    OUTPUT ${image}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${HALVORSUND_MIPS_GCC} ${HALVORSUND_GUEST_EE_FLAGS} -Wl,-Ttext=0x3F8F00 -Wl,-e,0x3F8F00
            ${source} -o ${folder}/overlay.elf
    COMMAND ${HALVORSUND_MIPS_OBJCOPY} -O binary -j .text ${folder}/overlay.elf ${image}
    DEPENDS ${source}
    COMMENT "Guest overlay ${ARG_FILE}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${image})
  set_target_properties(${target} PROPERTIES GUEST_OVERLAY ${image})
endfunction()
