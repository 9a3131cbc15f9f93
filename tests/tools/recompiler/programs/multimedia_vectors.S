# One function per multimedia instruction under test: sources in a0 and a1
# (all 128 bits), a2 for the shift amount, the result in v0 (which the test
# presets, so that a form that keeps part of it shows).
#include "vector_macros.inc"

vector mmi_paddh
    paddh   $v0, $a0, $a1
done mmi_paddh
vector mmi_psubh
    psubh   $v0, $a0, $a1
done mmi_psubh
vector mmi_paddsh
    paddsh  $v0, $a0, $a1
done mmi_paddsh
vector mmi_psllh
    psllh   $v0, $a0, 3
done mmi_psllh
vector mmi_psrlh
    psrlh   $v0, $a0, 15
done mmi_psrlh
vector mmi_psrah
    psrah   $v0, $a0, 15
done mmi_psrah
vector mmi_psraw
    psraw   $v0, $a0, 4
done mmi_psraw
vector mmi_pmaxh
    pmaxh   $v0, $a0, $a1
done mmi_pmaxh
vector mmi_pmaxh_zero
    pmaxh   $v0, $a0, $zero
done mmi_pmaxh_zero
vector mmi_pminh
    pminh   $v0, $a0, $a1
done mmi_pminh
vector mmi_pcgth
    pcgth   $v0, $a0, $a1
done mmi_pcgth
vector mmi_pcgth_zero
    pcgth   $v0, $a0, $zero
done mmi_pcgth_zero
vector mmi_paddw
    paddw   $v0, $a0, $a1
done mmi_paddw
vector mmi_psubsh
    psubsh  $v0, $a0, $a1
done mmi_psubsh
vector mmi_padduh
    padduh  $v0, $a0, $a1
done mmi_padduh
vector mmi_pceqh
    pceqh   $v0, $a0, $a1
done mmi_pceqh
vector mmi_pextlb
    pextlb  $v0, $a0, $a1
done mmi_pextlb
vector mmi_pextlb_zero
    pextlb  $v0, $zero, $a0
done mmi_pextlb_zero
vector mmi_pextub
    pextub  $v0, $a0, $a1
done mmi_pextub
vector mmi_pextub_zero
    pextub  $v0, $zero, $a0
done mmi_pextub_zero
vector mmi_pextlh
    pextlh  $v0, $a0, $a1
done mmi_pextlh
vector mmi_pextlh_zero
    pextlh  $v0, $zero, $a0
done mmi_pextlh_zero
vector mmi_pextlw
    pextlw  $v0, $a0, $a1
done mmi_pextlw
vector mmi_ppacb
    ppacb   $v0, $a0, $a1
done mmi_ppacb
vector mmi_ppacb_zero
    ppacb   $v0, $zero, $a0
done mmi_ppacb_zero
vector mmi_ppach
    ppach   $v0, $a0, $a1
done mmi_ppach
vector mmi_ppach_zero
    ppach   $v0, $zero, $a0
done mmi_ppach_zero
vector mmi_pcpyld
    pcpyld  $v0, $a0, $a1
done mmi_pcpyld
vector mmi_pcpyld_keep
    pcpyld  $v0, $a0, $v0
done mmi_pcpyld_keep
vector mmi_pcpyud
    pcpyud  $v0, $a0, $a1
done mmi_pcpyud
vector mmi_pinth
    pinth   $v0, $a0, $a1
done mmi_pinth
vector mmi_pnor
    pnor    $v0, $a0, $a1
done mmi_pnor
vector mmi_qfsrv_mtsab
    mtsab   $a2, 0
    qfsrv   $v0, $a0, $a1
done mmi_qfsrv_mtsab
vector mmi_qfsrv_zero
    mtsa    $zero
    qfsrv   $v0, $a0, $a1
done mmi_qfsrv_zero
vector mmi_mtsab_mfsa
    mtsab   $a2, 0
    mfsa    $v0
done mmi_mtsab_mfsa
vector mmi_mtsa_mfsa
    mtsa    $a2
    mfsa    $v0
done mmi_mtsa_mfsa
vector mmi_pmtlo_pmflo
    pmtlo   $a0
    pmflo   $v0
done mmi_pmtlo_pmflo
vector mmi_pmthi_pmfhi
    pmthi   $a0
    pmfhi   $v0
done mmi_pmthi_pmfhi
vector mmi_mult1_madd1
    mult1   $zero, $a0, $a1
    madd1   $v0, $a0, $a1
done mmi_mult1_madd1
vector mmi_pmaddh
    pmthi   $zero
    pmtlo   $zero
    pmaddh  $v0, $a0, $a1
    pmaddh  $v0, $a0, $a1
done mmi_pmaddh
