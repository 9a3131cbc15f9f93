# IOP test modules: C and assembly built for the R3000 with Debian's MIPS
# cross compiler, linked at 0 with their relocations kept, and turned into
# IRX images by our fix-up tool (tools/irx_fixup).

find_program(HALVORSUND_MIPS_GCC mipsel-linux-gnu-gcc REQUIRED)
find_program(HALVORSUND_MIPS_NM mipsel-linux-gnu-nm REQUIRED)

set(HALVORSUND_IOP_MODULE_KIT_DIR ${PROJECT_SOURCE_DIR}/tests/iop/kit)
# The IOP's o32 convention without floating-point hardware; no small data,
# so gp is never needed.
set(HALVORSUND_IOP_MODULE_FLAGS
  -march=r3000 -mabi=32 -mfp32 -msoft-float -mno-abicalls -fno-pic -G0
  -ffreestanding -nostdlib -O2 -fno-asynchronous-unwind-tables -fno-unwind-tables
  -Wall -Wextra -Werror -I${HALVORSUND_IOP_MODULE_KIT_DIR})
set(HALVORSUND_IOP_MODULE_LINK_FLAGS
  -no-pie -T ${HALVORSUND_IOP_MODULE_KIT_DIR}/irx.ld -Wl,--emit-relocs -Wl,--build-id=none
  -Wl,-z,max-page-size=16)

# halvorsund_iop_module(<target> SOURCES <c and S files...>)
# Builds <target>.irx in the current binary folder with the kit's kernel
# imports (its path in the target property IOP_MODULE), and iop_code/<target>.h
# with kPath (the image) and the offset of every code and data symbol from the
# module's base. Link <target> to a test to get the header's folder on its
# include path.
function(halvorsund_iop_module target)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  set(stem ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/iop_code)
  set(sources)
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(absolute ${source} ABSOLUTE)
    list(APPEND sources ${absolute})
  endforeach()
  file(GLOB kit CONFIGURE_DEPENDS ${HALVORSUND_IOP_MODULE_KIT_DIR}/*)
  add_custom_command(
    OUTPUT ${stem}.irx ${folder}/${target}.h
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${HALVORSUND_MIPS_GCC} ${HALVORSUND_IOP_MODULE_FLAGS} ${HALVORSUND_IOP_MODULE_LINK_FLAGS}
            ${HALVORSUND_IOP_MODULE_KIT_DIR}/kernel_imports.S ${sources} -o ${stem}.elf
    COMMAND halvorsund_irx_fixup ${stem}.elf ${stem}.irx
    COMMAND ${HALVORSUND_MIPS_NM} ${stem}.elf > ${stem}.symbols
    COMMAND ${CMAKE_COMMAND} -DNAME=${target} -DIMAGE=${stem}.irx -DSYMBOLS=${stem}.symbols -DSYMBOL_TYPES=tTdDbBrR
            -DHEADER=${folder}/${target}.h -P ${HALVORSUND_IOP_CODE_SCRIPT}
    DEPENDS ${sources} ${kit} halvorsund_irx_fixup ${HALVORSUND_IOP_CODE_SCRIPT}
    COMMENT "IOP module ${target}"
    VERBATIM)
  add_custom_target(${target}_irx DEPENDS ${stem}.irx ${folder}/${target}.h)
  add_library(${target} INTERFACE)
  add_dependencies(${target} ${target}_irx)
  set_target_properties(${target} PROPERTIES IOP_MODULE ${stem}.irx)
  target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
