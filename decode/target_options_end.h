// Ends the instruction-set options a vector path's file turned on for its own functions; the
// file includes it after its last function. No include guard: every such file needs it once.
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
