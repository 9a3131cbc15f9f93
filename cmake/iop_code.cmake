# R3000 code for IOP tests, assembled at build time with Debian's MIPS
# binutils into a header of its words and labels.

find_program(HALVORSUND_MIPS_AS mipsel-linux-gnu-as REQUIRED)
find_program(HALVORSUND_MIPS_LD mipsel-linux-gnu-ld REQUIRED)
find_program(HALVORSUND_MIPS_OBJCOPY mipsel-linux-gnu-objcopy REQUIRED)
find_program(HALVORSUND_MIPS_NM mipsel-linux-gnu-nm REQUIRED)
set(HALVORSUND_IOP_CODE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/iop_code_header.cmake)

# halvorsund_iop_code(<target> SOURCE <file.S> BASE <address>)
# Links the .text of the source at BASE and writes iop_code/<name>.h into the
# current binary folder: namespace iop_code::<name> with kBase, kWords and one
# constant per label. Link <target> to a test to get the folder on its
# include path.
function(halvorsund_iop_code target)
  cmake_parse_arguments(ARG "" "SOURCE;BASE" "" ${ARGN})
  get_filename_component(source ${ARG_SOURCE} ABSOLUTE)
  get_filename_component(name ${ARG_SOURCE} NAME_WE)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/iop_code)
  set(stem ${folder}/${name})
  add_custom_command(
    OUTPUT ${stem}.h
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${HALVORSUND_MIPS_AS} -march=r3000 -EL -o ${stem}.o ${source}
    COMMAND ${HALVORSUND_MIPS_LD} -EL -Ttext=${ARG_BASE} --entry=${ARG_BASE} -o ${stem}.elf ${stem}.o
    COMMAND ${HALVORSUND_MIPS_OBJCOPY} -O binary -j .text ${stem}.elf ${stem}.bin
    COMMAND ${HALVORSUND_MIPS_NM} ${stem}.elf > ${stem}.symbols
    COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DBASE=${ARG_BASE} -DBINARY=${stem}.bin -DSYMBOLS=${stem}.symbols
            -DHEADER=${stem}.h -P ${HALVORSUND_IOP_CODE_SCRIPT}
    DEPENDS ${source} ${HALVORSUND_IOP_CODE_SCRIPT}
    COMMENT "IOP code ${name}"
    VERBATIM)
  add_custom_target(${target}_code DEPENDS ${stem}.h)
  add_library(${target} INTERFACE)
  add_dependencies(${target} ${target}_code)
  target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
