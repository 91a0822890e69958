/* An allocator that fails the allocations a test asks it to: the Nth from now, or every one from
 * the Nth on. Linked into a test program, it is driven through these calls; preloaded into
 * another program (LD_PRELOAD), through the environment:
 *   TARNQUILL_FAILING_ALLOCATION   "N" fails the Nth allocation, "N+" every one from the Nth on,
 *                                  "0" fails none and only counts them;
 *   TARNQUILL_ALLOCATION_COUNT     a file that receives, when the program exits, the count of
 *                                  allocations it asked for and of those that failed.
 * Every allocation of the C library's allocator counts (malloc, calloc, realloc, the aligned
 * ones), and with them every operator new, which asks malloc. */
#ifndef TARNQUILL_TESTS_FAILING_ALLOCATOR_H
#define TARNQUILL_TESTS_FAILING_ALLOCATOR_H

#ifdef __cplusplus
extern "C" {
#endif

/* From now on, the `nth` allocation fails (1: the next one) and, with `from_on`, every one
 * after it too; 0 fails none, and counts none. */
void failing_allocator_arm(unsigned long long nth, int from_on);
/* The allocations asked for since the last arm, and of them those that failed. */
unsigned long long failing_allocator_asked(void);
unsigned long long failing_allocator_failed(void);

#ifdef __cplusplus
}
#endif

#endif /* TARNQUILL_TESTS_FAILING_ALLOCATOR_H */
