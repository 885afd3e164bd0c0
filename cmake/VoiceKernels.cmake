# The voice's partial kernels are built three times, once per instruction set, and chosen at run
# time, so the shipped binary still runs on any x86-64. Only these files get the wider instruction
# sets. Contraction stays off on every file of the phase path: a fused multiply-add rounds once where
# the scalar reference rounds twice, and the oscillator phases would drift apart over a long note.
set(tollvane_voice_dir "${CMAKE_CURRENT_SOURCE_DIR}/Source/Voice")

set_source_files_properties("${tollvane_voice_dir}/PartialKernelsAvx512.cpp"
    TARGET_DIRECTORY Tollvane
    PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx2;-mfma;-ffp-contract=off")
set_source_files_properties("${tollvane_voice_dir}/PartialKernelsAvx2.cpp"
    TARGET_DIRECTORY Tollvane
    PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma;-ffp-contract=off")
# The portable kernels use 8-lane vectors that only pass between functions of their own file, so
# the compiler's note on the ABI of such vectors without AVX does not apply.
set_source_files_properties("${tollvane_voice_dir}/PartialKernelsScalar.cpp"
    TARGET_DIRECTORY Tollvane
    PROPERTIES COMPILE_OPTIONS "-ffp-contract=off;-Wno-psabi")
set_source_files_properties("${tollvane_voice_dir}/BellVoice.cpp"
    TARGET_DIRECTORY Tollvane
    PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")

# The literal reference voice: the oracle of the voice tests and the baseline of the voice benchmark.
set(TOLLVANE_REFERENCE_VOICE_SOURCES
    "${CMAKE_CURRENT_SOURCE_DIR}/tests/support/reference/ReferenceBellVoice.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/tests/support/reference/ReferenceBellVoice.h")

function(tollvane_add_reference_voice target)
    target_sources(${target} PRIVATE ${TOLLVANE_REFERENCE_VOICE_SOURCES})
    set_source_files_properties(${TOLLVANE_REFERENCE_VOICE_SOURCES}
        TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/tests/support")
endfunction()
