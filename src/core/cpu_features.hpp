// What the processor offers beyond the instruction set the program is built for, asked once. The
// routines that have a vector form (base58 and base64 decoding) take it only where this says the
// processor runs it, and keep a portable form that gives the same results.
#pragma once

namespace vmr {

// Whether AVX2 code may run: the processor has it (x86-64 only) and tests have not turned it off.
bool cpu_has_avx2();

// Makes cpu_has_avx2() false (true) or gives it back to the processor (false), so that a test
// checks the portable forms on a processor with AVX2 too. Not for use while other threads decode.
void set_avx2_off_for_testing(bool off);

}  // namespace vmr
