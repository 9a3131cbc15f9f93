# The main executable as a user runs it. Included where it is defined, with
# main_program and game_elf set.
set(main_check_script ${CMAKE_CURRENT_LIST_DIR}/run_program_check.cmake)
set(main_check_folder ${CMAKE_BINARY_DIR}/tests/host/main_program)
file(MAKE_DIRECTORY ${main_check_folder})

# main_program_check(<name> STATUS <n> [ARGS a|b] [ENVIRONMENT A=1|B=2] [STDOUT_MATCH re] [STDERR_MATCH re]
#                    [STDERR_EMPTY_OF re] [LABELS ...] [WRAPPER command...])
function(main_program_check name)
  cmake_parse_arguments(ARG "" "STATUS;ARGS;ENVIRONMENT;STDOUT_MATCH;STDERR_MATCH;STDERR_EMPTY_OF" "LABELS;WRAPPER"
                        ${ARGN})
  # Each check writes its memory cards into a folder of its own.
  set(card "VORLANE_MC0_DIR=${main_check_folder}/${name}_mc0")
  if(DEFINED ARG_ENVIRONMENT)
    set(ARG_ENVIRONMENT "${card}|${ARG_ENVIRONMENT}")
  else()
    set(ARG_ENVIRONMENT "${card}")
  endif()
  set(definitions -DPROGRAM=$<TARGET_FILE:${main_program}> -DSTATUS=${ARG_STATUS})
  foreach(key ARGS ENVIRONMENT STDOUT_MATCH STDERR_MATCH STDERR_EMPTY_OF)
    if(DEFINED ARG_${key})
      list(APPEND definitions "-D${key}=${ARG_${key}}")
    endif()
  endforeach()
  add_test(NAME ${name} COMMAND ${HALVORSUND_OWN_DATA_FOLDER} ${ARG_WRAPPER} ${CMAKE_COMMAND} ${definitions}
           -P ${main_check_script}
           WORKING_DIRECTORY ${main_check_folder})
  set(labels integration)
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 120)
endfunction()

set(headless VORLANE_HEADLESS=1|VORLANE_FAST_HEADLESS=1)
# The checks draw on the CPU unless they are about the GPU, which the software
# device makes slow; the GPU ones keep the pipeline cache in their own folder
# and run on that device, named by its ICD file, whatever GPU the machine has.
set(on_cpu --gs|cpu)
file(GLOB software_vulkan_drivers /usr/share/vulkan/icd.d/lvp_icd*.json)
list(JOIN software_vulkan_drivers ":" software_vulkan_drivers)
set(vulkan_settings LOCALAPPDATA=${main_check_folder}/vulkan_settings|VK_DRIVER_FILES=${software_vulkan_drivers})
string(APPEND vulkan_settings "|VK_ICD_FILENAMES=${software_vulkan_drivers}|--unset=VK_ADD_DRIVER_FILES")
string(APPEND vulkan_settings "|--unset=VK_LOADER_DRIVERS_SELECT|--unset=VK_LOADER_DRIVERS_DISABLE")
main_program_check(main_program_help STATUS 0 ARGS --help STDOUT_MATCH "^Usage: " STDERR_EMPTY_OF "Usage")
# A rejection names its reason first, then the usage.
set(usage_to_end "Usage: .*\\(CLI flags always override\\)\n$")
main_program_check(main_program_bad_option STATUS 1 ARGS --gamma|--bogus STDERR_MATCH "^\\[cli\\] [^\n]*\n${usage_to_end}")
main_program_check(main_program_help_after_bad_option STATUS 1 ARGS --bogus|--help
  STDERR_MATCH "^\\[cli\\] Unknown option: --bogus\n${usage_to_end}")
main_program_check(main_program_fps_below_range STATUS 1 ARGS --fps|14
  STDERR_MATCH "^\\[cli\\] Invalid value for --fps: '14' \\(expected 0 or 15\\.\\.1000\\)\n${usage_to_end}")
main_program_check(main_program_missing_elf STATUS 1 ARGS ${main_check_folder}/absent.elf|${on_cpu}
  ENVIRONMENT ${headless}
  STDERR_MATCH "Failed to load ELF file: [^\n]*/absent.elf: [^\n]*No such file or directory\n")
# Only the bundled demo is found without an argument.
if(game_elf_dependencies)
  main_program_check(main_program_headless_run STATUS 0 ARGS ${on_cpu}
    ENVIRONMENT ${headless}|VORLANE_MAX_VSYNCS=120
    STDERR_MATCH "\\[autotest\\] Reached VORLANE_MAX_VSYNCS=120, stopping cleanly.\n")
endif()
main_program_check(main_program_headless_run_with_elf_argument STATUS 0 ARGS ${game_elf}|${on_cpu}
  ENVIRONMENT ${headless}|VORLANE_MAX_VSYNCS=120
  STDERR_MATCH "\\[autotest\\] Reached VORLANE_MAX_VSYNCS=120, stopping cleanly.\n")
# Guest vertical blanks race ahead in the fast headless mode; by the last
# dump the demo shows its picture, from either of its frame buffers, on the
# CPU and, in fewer frames, read back from the GPU renderer.
main_program_check(main_program_frame_dumps STATUS 0 ARGS ${game_elf}|${on_cpu}
  ENVIRONMENT ${headless}|VORLANE_MAX_VSYNCS=600|VORLANE_SCREENSHOT_VSYNC_EVERY=300|VORLANE_SCREENSHOT_DIR=${main_check_folder}/frames
  STDERR_MATCH "\\[autotest\\] frame=[0-9]+ vsync=[0-9]+ overlay='' size=640x448 dispFbp=[0-9]+ nonBlack=[0-9]+% saved=frame_[0-9]+.png[^\n]*\n\\[autotest\\] Reached VORLANE_MAX_VSYNCS=600")
# Without a window nothing is said of the hand-off to OpenGL.
main_program_check(main_program_frame_dumps_vulkan STATUS 0 ARGS ${game_elf}|--gs|vulkan|--gs-scale|1|--msaa|1
  ENVIRONMENT ${headless}|${vulkan_settings}|VORLANE_MAX_VSYNCS=120|VORLANE_SCREENSHOT_VSYNC_EVERY=60|VORLANE_SCREENSHOT_DIR=${main_check_folder}/vulkan_frames
  STDERR_MATCH "\\[autotest\\] frame=[0-9]+ vsync=[0-9]+ overlay='' size=640x448 dispFbp=[0-9]+ nonBlack=[0-9]+% saved=frame_[0-9]+.png[^\n]*\n\\[autotest\\] Reached VORLANE_MAX_VSYNCS=120"
  STDERR_EMPTY_OF "lacks")

# Profiled dumps: the demo's work shows in each line kind, its time and
# counts above zero where the renderer drew it; its IOP module keyed the
# SPU2's voices and sent their ADPCM by DMA.
set(nonzero_ms "([1-9][0-9]*\\.[0-9]|0\\.[1-9])ms")
set(nonzero "[1-9][0-9]*")
set(profiled_dump "\\[autotest\\] frame=[^\n]*\n\\[prof\\] netWall=[0-9.]+ms\\(dVs=${nonzero},[^\n]* ee=${nonzero_ms} [^\n]* vif1=${nonzero_ms}\\(${nonzero}\\) gif=${nonzero_ms}\\(${nonzero}\\) ")
set(profiled_units " texDec=[0-9.]+ms\\(hit=${nonzero},[^\n]* vu1=${nonzero_ms}\\(cyc=${nonzero},[^\n]*\n\\[prof-gs\\] triFail\\([^\n]*\n")
set(profiled_spu2 "\\[spu2\\] active=[0-9]+ kon=${nonzero} dma=${nonzero}B ")
main_program_check(main_program_profiled_dumps STATUS 0 ARGS ${game_elf}|${on_cpu}
  ENVIRONMENT ${headless}|VORLANE_PROFILE=1|VORLANE_MAX_VSYNCS=240|VORLANE_SCREENSHOT_VSYNC_EVERY=120|VORLANE_SCREENSHOT_DIR=${main_check_folder}/profiled_frames
  STDERR_MATCH "${profiled_dump}tri=${nonzero_ms}\\(${nonzero},fast=[^\n]*${profiled_units}${profiled_spu2}")
main_program_check(main_program_profiled_dumps_vulkan STATUS 0 ARGS ${game_elf}|--gs|vulkan|--gs-scale|1|--msaa|1
  ENVIRONMENT ${headless}|${vulkan_settings}|VORLANE_PROFILE=1|VORLANE_MAX_VSYNCS=120|VORLANE_SCREENSHOT_VSYNC_EVERY=60|VORLANE_SCREENSHOT_DIR=${main_check_folder}/profiled_vulkan_frames
  STDERR_MATCH "${profiled_dump}[^\n]*${profiled_units}\\[prof-vk\\] submit=${nonzero_ms}\\(${nonzero}\\) [^\n]*\n${profiled_spu2}")

# The demo's program: the profile its generated code installs, and a guest
# line on a pipe before the process is killed; what the demo shows.
if(game_elf_dependencies)
  include(${PROJECT_SOURCE_DIR}/tests/demo/demo_main_program.cmake)
  halvorsund_test(main_program_profile_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/main_program_profile_test.cpp
    LIBS ${main_program}_guest_code)
  target_compile_definitions(main_program_profile_test PRIVATE
    PROGRAM="$<TARGET_FILE:${main_program}>" GAME_ELF="${game_elf}")
  add_dependencies(main_program_profile_test ${main_program})
endif()

# A file the program may not read, whoever runs it: a preloaded open or read
# fails on the one file a variable names.
add_library(unreadable_file_preload MODULE ${CMAKE_CURRENT_LIST_DIR}/unreadable_file_preload.c)
target_link_libraries(unreadable_file_preload PRIVATE ${CMAKE_DL_LIBS})
halvorsund_warnings(unreadable_file_preload)

# The demo's own copy in a folder of each test: FIFO, socket, folder and
# device nodes in place of its boot ELF, card file, card folder and a
# save-state slot, and card files, slots and card folders that are there and
# cannot be read; its start, with a boot ELF that is refused, paths that
# name nothing, an unusable data folder, variables it cannot use and a stop
# signal while a file the start reads never answers (a preloaded open that
# waits for ever).
if(game_elf_dependencies)
  add_library(slow_file_preload MODULE ${CMAKE_CURRENT_LIST_DIR}/slow_file_preload.c)
  target_link_libraries(slow_file_preload PRIVATE ${CMAKE_DL_LIBS})
  halvorsund_warnings(slow_file_preload)
  foreach(start_test non_regular_files_test program_start_test unreadable_user_files_test)
    halvorsund_test(${start_test} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${start_test}.cpp LIBS halvorsund_platform
      LABELS integration)
    target_compile_definitions(${start_test} PRIVATE PROGRAM="$<TARGET_FILE:${main_program}>" GAME_ELF="${game_elf}"
      SOUND_MODULE="$<TARGET_PROPERTY:demo_sound,IOP_MODULE>" SLOW_FILE_PRELOAD="$<TARGET_FILE:slow_file_preload>"
      UNREADABLE_FILE_PRELOAD="$<TARGET_FILE:unreadable_file_preload>")
    add_dependencies(${start_test} ${main_program} slow_file_preload unreadable_file_preload)
  endforeach()
endif()

# The window under its own Xvfb server: the picture is drawn scaled into the
# 960x720 window and captured once, by each renderer; the GPU one hands its
# picture over through readDisplay and the frame upload, and both windows
# must show the same. llvmpipe cannot import semaphores, which the GPU run
# says once as the window opens; the CPU run never speaks of it.
if(HALVORSUND_XVFB_RUN)
  # "." stands for the message's semicolon, which a CMake list would split at.
  set(gl_lacks "OpenGL lacks GL_EXT_semaphore_fd. Vulkan frames reach the window through a copy\n")
  set(window_stderr_cpu "")
  set(window_stderr_vulkan "\\[gs\\] ${gl_lacks}.*")
  set(window_silent_cpu "OpenGL lacks")
  set(window_silent_vulkan "OpenGL lacks.*OpenGL lacks|Only a software")
  foreach(renderer cpu vulkan)
    set(shot ${main_check_folder}/window_${renderer}.png)
    main_program_check(main_program_window_${renderer} STATUS 0 ARGS ${game_elf}|--gs|${renderer}|--gs-scale|1|--msaa|1
      ENVIRONMENT ${vulkan_settings}|VORLANE_MAX_VSYNCS=90|VORLANE_AUTOTEST_GL_SHOT_VSYNC=60|VORLANE_AUTOTEST_GL_SHOT_PATH=${shot}
      STDERR_MATCH "${window_stderr_${renderer}}\\[autotest\\] glShot=[^\n]*/window_${renderer}.png size=960x720 vsync=60 [^\n]*\n[^\n]*Reached VORLANE_MAX_VSYNCS=90"
      STDERR_EMPTY_OF "${window_silent_${renderer}}"
      WRAPPER ${HALVORSUND_XVFB_RUN} ${HALVORSUND_XVFB_ARGUMENTS}
      LABELS xvfb)
    set_tests_properties(main_program_window_${renderer} PROPERTIES RESOURCE_LOCK xvfb FIXTURES_SETUP window_shots)
  endforeach()
  # Default options on a machine whose only Vulkan device is a software one:
  # the CPU renderer draws, said in one line, and the window runs its 90
  # blanks in real time; --gs vulkan above still draws through the device.
  main_program_check(main_program_window_default_renderer STATUS 0 ARGS ${game_elf}
    ENVIRONMENT VORLANE_MAX_VSYNCS=90
    STDERR_MATCH "^\\[gs\\] Only a software Vulkan device is present \\([^\n]+\\). drawing with the CPU renderer[^\n]*--gs vulkan[^\n]*\n(.*\n)?\\[autotest\\] Reached VORLANE_MAX_VSYNCS=90, stopping cleanly.\n$"
    STDERR_EMPTY_OF "lacks|Vulkan backend enabled"
    WRAPPER ${HALVORSUND_XVFB_RUN} ${HALVORSUND_XVFB_ARGUMENTS}
    LABELS xvfb)
  set_tests_properties(main_program_window_default_renderer PROPERTIES RESOURCE_LOCK xvfb)
  add_executable(window_shots_test ${CMAKE_CURRENT_LIST_DIR}/window_shots_test.cpp)
  target_link_libraries(window_shots_test PRIVATE halvorsund_png GTest::gtest_main)
  target_compile_definitions(window_shots_test PRIVATE CPU_SHOT="${main_check_folder}/window_cpu.png"
    VULKAN_SHOT="${main_check_folder}/window_vulkan.png")
  halvorsund_warnings(window_shots_test)
  add_test(NAME window_shots_test COMMAND window_shots_test)
  set_tests_properties(window_shots_test PROPERTIES LABELS xvfb FIXTURES_REQUIRED window_shots)

  # The GPU renderer dumps the demo's textures, a pack of recoloured copies
  # is made from the dumps, and the window shows the pack's colour where the
  # textures were.
  set(texture_dumps ${main_check_folder}/texture_dumps)
  set(texture_pack ${main_check_folder}/texture_pack)
  main_program_check(main_program_texture_dump STATUS 0 ARGS ${game_elf}|--gs|vulkan|--gs-scale|1|--msaa|1
    ENVIRONMENT ${headless}|${vulkan_settings}|VORLANE_VERBOSE_LOGS=1|VORLANE_MAX_VSYNCS=60|VORLANE_DUMP_TEXTURES=${texture_dumps}
    STDERR_MATCH "\\[gs\\] Vulkan backend enabled: [^\n]*, Dump->[^\n]*/texture_dumps\\)\n")
  set_tests_properties(main_program_texture_dump PROPERTIES FIXTURES_SETUP texture_dumps)
  add_executable(texture_pack_window_test ${CMAKE_CURRENT_LIST_DIR}/texture_pack_window_test.cpp)
  target_link_libraries(texture_pack_window_test PRIVATE halvorsund_png GTest::gtest_main)
  target_compile_definitions(texture_pack_window_test PRIVATE DUMPS="${texture_dumps}" PACK="${texture_pack}"
    PLAIN_SHOT="${main_check_folder}/window_vulkan.png" PACK_SHOT="${main_check_folder}/window_texture_pack.png")
  halvorsund_warnings(texture_pack_window_test)
  add_test(NAME texture_pack_made COMMAND texture_pack_window_test --gtest_filter=TexturePackWindow.MadeFromTheDumps)
  set_tests_properties(texture_pack_made PROPERTIES LABELS xvfb FIXTURES_REQUIRED texture_dumps
    FIXTURES_SETUP texture_pack)
  main_program_check(main_program_window_texture_pack STATUS 0 ARGS ${game_elf}|--gs|vulkan|--gs-scale|1|--msaa|1
    ENVIRONMENT ${vulkan_settings}|VORLANE_MAX_VSYNCS=90|VORLANE_TEXTURE_PACK=${texture_pack}|VORLANE_AUTOTEST_GL_SHOT_VSYNC=60|VORLANE_AUTOTEST_GL_SHOT_PATH=${main_check_folder}/window_texture_pack.png
    STDERR_MATCH "\\[autotest\\] glShot=[^\n]*/window_texture_pack.png size=960x720 "
    WRAPPER ${HALVORSUND_XVFB_RUN} ${HALVORSUND_XVFB_ARGUMENTS}
    LABELS xvfb)
  set_tests_properties(main_program_window_texture_pack PROPERTIES RESOURCE_LOCK xvfb FIXTURES_REQUIRED texture_pack
    FIXTURES_SETUP texture_pack_shot)
  add_test(NAME texture_pack_window_test COMMAND texture_pack_window_test --gtest_filter=TexturePackWindow.ShowsThePack)
  set_tests_properties(texture_pack_window_test PROPERTIES LABELS xvfb
    FIXTURES_REQUIRED "texture_pack_shot;window_shots")

  # The program's window read back from the X server, keys typed through
  # xdotool: the debugger over the game picture, and the hotkeys with the
  # quick settings.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(HALVORSUND_PROGRAM_WINDOW_X11 REQUIRED IMPORTED_TARGET x11)
  foreach(window_test debugger_window_test hotkeys_window_test)
    add_executable(${window_test} ${CMAKE_CURRENT_LIST_DIR}/${window_test}.cpp)
    target_link_libraries(${window_test} PRIVATE halvorsund_png PkgConfig::HALVORSUND_PROGRAM_WINDOW_X11
      GTest::gtest_main)
    target_compile_definitions(${window_test} PRIVATE PROGRAM="$<TARGET_FILE:${main_program}>" GAME_ELF="${game_elf}")
    add_dependencies(${window_test} ${main_program})
    halvorsund_warnings(${window_test})
    halvorsund_xvfb_test(${window_test})
  endforeach()

  # A settings.ini the program cannot read, as root too: a preloaded open or
  # read fails on it.
  add_executable(unreadable_settings_window_test ${CMAKE_CURRENT_LIST_DIR}/unreadable_settings_window_test.cpp)
  target_link_libraries(unreadable_settings_window_test PRIVATE halvorsund_png PkgConfig::HALVORSUND_PROGRAM_WINDOW_X11
    GTest::gtest_main)
  target_compile_definitions(unreadable_settings_window_test PRIVATE PROGRAM="$<TARGET_FILE:${main_program}>"
    GAME_ELF="${game_elf}" UNREADABLE_FILE_PRELOAD="$<TARGET_FILE:unreadable_file_preload>")
  add_dependencies(unreadable_settings_window_test ${main_program} unreadable_file_preload)
  halvorsund_warnings(unreadable_settings_window_test)
  halvorsund_xvfb_test(unreadable_settings_window_test)
  # The demo's card file and the debugger's layout file, the same way.
  if(game_elf_dependencies)
    add_executable(unreadable_user_files_window_test ${CMAKE_CURRENT_LIST_DIR}/unreadable_user_files_window_test.cpp)
    target_link_libraries(unreadable_user_files_window_test PRIVATE halvorsund_png
      PkgConfig::HALVORSUND_PROGRAM_WINDOW_X11 GTest::gtest_main)
    target_compile_definitions(unreadable_user_files_window_test PRIVATE PROGRAM="$<TARGET_FILE:${main_program}>"
      GAME_ELF="${game_elf}" UNREADABLE_FILE_PRELOAD="$<TARGET_FILE:unreadable_file_preload>")
    add_dependencies(unreadable_user_files_window_test ${main_program} unreadable_file_preload)
    halvorsund_warnings(unreadable_user_files_window_test)
    halvorsund_xvfb_test(unreadable_user_files_window_test)
  endif()

  # SIGINT and SIGTERM end the windowed program while PulseAudio plays its
  # sound, from an empty working folder that stays empty.
  add_executable(stop_signal_window_test ${CMAKE_CURRENT_LIST_DIR}/stop_signal_window_test.cpp)
  target_link_libraries(stop_signal_window_test PRIVATE GTest::gtest_main)
  target_include_directories(stop_signal_window_test PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(stop_signal_window_test PRIVATE PROGRAM="$<TARGET_FILE:${main_program}>"
    GAME_ELF="${game_elf}")
  add_dependencies(stop_signal_window_test ${main_program})
  halvorsund_warnings(stop_signal_window_test)
  halvorsund_xvfb_test(stop_signal_window_test)
endif()

# The same program built from a guest that calls code that does not exist:
# the game thread dies on the error and the process must not report success.
# host_test_program(<target> <guest ELF target>): the main executable built
# from a test ELF.
function(host_test_program target elf_target)
  halvorsund_add_guest_program(${target} ELF $<TARGET_PROPERTY:${elf_target},GUEST_ELF> DEPENDS ${elf_target}
    MAIN_SOURCES ${PROJECT_SOURCE_DIR}/host/main.cpp MAIN_LIBRARIES ${main_libraries})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/host)
endfunction()

halvorsund_guest_elf(host_call_without_code_elf SOURCES ${CMAKE_CURRENT_LIST_DIR}/programs/call_without_code.c)
host_test_program(host_call_without_code_program host_call_without_code_elf)
set(main_program host_call_without_code_program)
main_program_check(main_program_guest_error STATUS 1 ARGS $<TARGET_PROPERTY:host_call_without_code_elf,GUEST_ELF>|${on_cpu}
  ENVIRONMENT ${headless}|VORLANE_MAX_VSYNCS=600
  STDERR_MATCH "Error during program execution: " STDERR_EMPTY_OF "Reached VORLANE_MAX_VSYNCS")

# A program whose picture VU1 draws: VIF1 DMA uploads, feeds and starts the
# transform program, and its XGKICK puts two triangles on the screen. The
# micro code comes from the test encoder as C source.
add_executable(vu_program_source ${PROJECT_SOURCE_DIR}/tests/vu/vu_program_source.cpp)
target_link_libraries(vu_program_source PRIVATE halvorsund_vu_encoder)
halvorsund_warnings(vu_program_source)
set(vu_program_c ${CMAKE_CURRENT_BINARY_DIR}/vu_transform_program.c)
add_custom_command(OUTPUT ${vu_program_c}
  COMMAND vu_program_source ${vu_program_c}
  DEPENDS vu_program_source
  COMMENT "Writing the VU1 transform program as C")
halvorsund_guest_elf(host_vu1_triangles_elf
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/programs/vu1_triangles.c ${vu_program_c} ${PROJECT_SOURCE_DIR}/demo/display.c
    ${PROJECT_SOURCE_DIR}/demo/gs_display_registers.S ${HALVORSUND_GUEST_KIT_DIR}/kernel_calls.S
  FLAGS -I${PROJECT_SOURCE_DIR}/demo)
host_test_program(host_vu1_triangles_program host_vu1_triangles_elf)
set(main_program host_vu1_triangles_program)
# 320 x 224 of the 640 x 448 pixels are lit.
main_program_check(main_program_vu1_triangles STATUS 0 ARGS $<TARGET_PROPERTY:host_vu1_triangles_elf,GUEST_ELF>|${on_cpu}
  ENVIRONMENT ${headless}|VORLANE_MAX_VSYNCS=120|VORLANE_SCREENSHOT_VSYNC_EVERY=60|VORLANE_SCREENSHOT_DIR=${main_check_folder}/vu1_frames
  STDERR_MATCH "\\[autotest\\] frame=[0-9]+ vsync=[0-9]+ overlay='' size=640x448 dispFbp=0 nonBlack=25% saved=frame_")
