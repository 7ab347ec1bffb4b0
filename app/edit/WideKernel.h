// Marks a routine of plain loops over bytes to be compiled twice, for AVX2 and for the
// x86-64 baseline, the better one picked when the program loads.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
#define RAVEL_WIDE_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define RAVEL_WIDE_KERNEL
#endif
