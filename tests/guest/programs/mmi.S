# 128-bit multimedia instructions: two quadwords in, their lane sums and
# packed halves out.
    .set noreorder
    .text
    .globl mmi_add_and_pack
    .ent mmi_add_and_pack
mmi_add_and_pack:
    lq      $8, 0($4)
    lq      $9, 16($4)
    paddw   $10, $8, $9
    pcpyld  $11, $8, $9
    sq      $10, 0($5)
    jr      $31
    sq      $11, 16($5)
    .end mmi_add_and_pack
