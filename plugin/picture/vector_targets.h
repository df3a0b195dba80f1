// Which of Highway's targets the vector rows are written for, tested in the
// preprocessor wherever a row has a vector form (after hwy/highway.h, inside
// each target's pass). The scalar and the emulated 128-bit targets have no
// real vectors, so their rows are the plain ones; the forms built on
// instructions that only x86 has take only x86 targets.
#pragma once

#define TINCT_VECTOR_TARGET (HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128)
#define TINCT_X86_VECTOR_TARGET (HWY_ARCH_X86 && TINCT_VECTOR_TARGET)
