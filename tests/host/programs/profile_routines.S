# Main-program routines named by a game profile, in a section the build
# places at 0x140000 so that the description can give their addresses.
    .set noreorder
    .section .profile_routines, "ax"

    .globl projection_routine
    .ent projection_routine
projection_routine:             # 0x140000
    jr      $ra
    nop
    .end projection_routine

    .globl view_setup_routine
    .ent view_setup_routine
view_setup_routine:             # 0x140008
    jr      $ra
    nop
    .end view_setup_routine

    .globl element_draw_routine
    .ent element_draw_routine
element_draw_routine:           # 0x140010
    jr      $ra
    nop
    .end element_draw_routine

    .text
    .globl main
    .ent main
main:
    jr      $ra
    move    $v0, $zero
    .end main
