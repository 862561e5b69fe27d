/*
 * The bitstream parsers of Layers II and III once more, for the AVX2 path: compiled with
 * -mavx2 -mfma -mbmi2 (which AVX2 processors have; the path is chosen only where all three
 * are), so that their variable shifts need no moves through CL and the compiler's vector
 * loops use the newer instructions.
 */
#include "mpa_internal.h"

#if MPA_HAVE_X86_PATHS
#if !defined(__AVX2__) || !defined(__FMA__) || !defined(__BMI2__)
#error "mpa_parse_avx2.c must be compiled with -mavx2 -mfma -mbmi2"
#endif
#define MPA_PARSE_VARIANT
#define MPA_PARSE(name) name##_avx2
#include "mpa_layer12.c"
#include "mpa_layer3.c"
#endif
