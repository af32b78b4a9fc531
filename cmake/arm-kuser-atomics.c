/* The atomics of 1, 2 and 4 bytes for 32-bit ARM before ARMv6, which has
 * no ldrex and strex: each is a compare-and-swap of the aligned word that
 * holds the value, through the kernel's user helpers at the top of every
 * process's memory (Linux's Documentation/arm/kernel_user_helpers.rst),
 * which are atomic and have the barriers that the core needs.
 *
 * The program has no threads and needs none of them; GoogleTest's
 * reference counts (std::atomic) do. cmake/musl-runtime.sh adds this file
 * to the builtins of the ARM runtime. */

#include <stdint.h>

/* 0 when *ptr was oldval and is now newval. */
typedef int kuser_cmpxchg_t(int oldval, int newval, volatile int *ptr);
/* The cast makes a fixed address callable, so a use such as kuser_cmpxchg(a, b, p) branches
   straight into the kernel's helper and the linker has no symbol to resolve. The helper works on a
   whole aligned word only, which is why the 1- and 2-byte operations below must go through the
   word around them. */
#define kuser_cmpxchg (*(kuser_cmpxchg_t *)0xffff0fc0)
typedef void kuser_memory_barrier_t(void);
/* Needed where no compare-and-swap takes place: the plain loads and stores, the lock release and
   __sync_synchronize call it themselves. */
#define kuser_memory_barrier (*(kuser_memory_barrier_t *)0xffff0fa0)

/* XCHG stands among the arithmetic operations so that an exchange can run through the same retry
   loop in modify(). */
enum op { ADD, SUB, AND, OR, XOR, NAND, XCHG };

/* Computes in 32 bits whatever the width of the value, so the result can carry bits above an
   n-byte value. Callers cut them off, modify() with its mask and the op_fetch functions with a
   cast to T. It touches no memory, so it can be repeated on each retry. */
static unsigned apply(enum op op, unsigned old, unsigned v) {
  switch (op) {
    case ADD: return old + v;
    case SUB: return old - v;
    case AND: return old & v;
    case OR: return old | v;
    case XOR: return old ^ v;
    case NAND: return ~(old & v);
    /* XCHG ends here: the old value plays no part. An operation added to the enum without a case
       of its own would also act as an exchange. */
    default: return v;
  }
}

/* The word that holds the n bytes at p, and where in it they are. */
#define WORD(p) ((volatile unsigned *)((uintptr_t)(p) & ~(uintptr_t)3))
#ifdef __ARMEB__
/* Big-endian: the byte at the lowest address is the most significant. One byte at offset 1 gives
   (4 - 1 - 1) * 8 = 16, two bytes at offset 2 give 0. */
#define SHIFT(p, n) ((unsigned)((4 - (n) - ((uintptr_t)(p) & 3)) * 8))
#else
/* Little-endian: the offset alone decides, so n is unused. A value at offset 2 is shifted by 16,
   whether it has one byte or two. */
#define SHIFT(p, n) ((unsigned)(((uintptr_t)(p) & 3) * 8))
#endif
/* Four bytes are a case apart because shifting a 32-bit 1 by 32 is undefined in C. MASK(2) is
   0xffff. */
#define MASK(n) ((n) == 4 ? ~0u : (1u << ((n) * 8)) - 1)

/* Puts apply(op, old, v) in place of the n-byte value old at p; returns
 * old. */
static unsigned modify(volatile void *p, int n, enum op op, unsigned v) {
  /* The value must lie within one aligned word, as a naturally aligned one does; two bytes at
     offset 3 would run into the next word, which is never touched here. */
  volatile unsigned *w = WORD(p);
  unsigned shift = SHIFT(p, n), mask = MASK(n) << shift;
  for (;;) {
    /* One read serves both the old value and the neighbouring bytes, so that next is built from a
       single state of the word. */
    unsigned word = *w, old = (word & mask) >> shift;
    /* The mask drops a carry before it reaches the neighbours. Little-endian, adding 0xCD to the
       byte at offset 1 of 0x11223344: old is 0x33, the sum 0x100, shifted 0x10000, masked 0, so
       next is 0x11220044. */
    unsigned next = (word & ~mask) | ((apply(op, old, v) << shift) & mask);
    /* A nonzero result means the word was not swapped, perhaps because only a neighbouring byte
       changed. The loop then reads afresh; storing the stale next would undo the other thread's
       write. */
    if (kuser_cmpxchg((int)word, (int)next, (volatile int *)w) == 0) return old;
  }
}

/* Puts desired at p where the n-byte value there is expected; returns the
 * value that was there. */
static unsigned compare_swap(volatile void *p, int n, unsigned expected, unsigned desired) {
  volatile unsigned *w = WORD(p);
  unsigned shift = SHIFT(p, n), mask = MASK(n) << shift;
  for (;;) {
    unsigned word = *w, old = (word & mask) >> shift;
    /* A mismatch ends the call with nothing written. Only the n bytes are compared, so a differing
       neighbour never counts as one. */
    if (old != (expected & MASK(n))) return old;
    unsigned next = (word & ~mask) | ((desired << shift) & mask);
    /* On success old equals expected, which is how the callers tell the two outcomes apart. A swap
       lost to a neighbour's change is retried, not reported as a failure. */
    if (kuser_cmpxchg((int)word, (int)next, (volatile int *)w) == 0) return old;
  }
}

/* Each function under its library name (the compiler's builtins of that
 * name cannot be defined in C). */
#define NAMED(type, local, name, params) \
  type local params __asm__(name);       \
  type local params

/* Defines the four functions of one operation at one width. The op_fetch forms work out the new
   value from the old one that modify() returned instead of reading memory again, where another
   thread may have written since. The cast wraps as memory did: for uint8_t, 250 + 10 gives 4. n is
   pasted into the names, so it must be a literal. */
#define OPERATION(op, opname, n, T)                                                        \
  NAMED(T, atomic_fetch_##opname##_##n, "__atomic_fetch_" #opname "_" #n,                  \
        (volatile void *p, T v, int order)) {                                              \
    (void)order;                                                                           \
    return (T)modify(p, n, op, v);                                                         \
  }                                                                                        \
  NAMED(T, atomic_##opname##_fetch_##n, "__atomic_" #opname "_fetch_" #n,                  \
        (volatile void *p, T v, int order)) {                                              \
    (void)order;                                                                           \
    return (T)apply(op, modify(p, n, op, v), v);                                           \
  }                                                                                        \
  NAMED(T, sync_fetch_and_##opname##_##n, "__sync_fetch_and_" #opname "_" #n,              \
        (volatile void *p, T v)) {                                                         \
    return (T)modify(p, n, op, v);                                                         \
  }                                                                                        \
  NAMED(T, sync_##opname##_and_fetch_##n, "__sync_" #opname "_and_fetch_" #n,              \
        (volatile void *p, T v)) {                                                         \
    return (T)apply(op, modify(p, n, op, v), v);                                           \
  }

/* Defines everything for one width. Loads and stores are single aligned accesses and need no loop,
   only barriers: after a load, on both sides of a store, before a lock release. The order
   arguments are ignored, as the same barriers serve every order. A failed compare_exchange leaves
   the value it found in *expected, ready for the caller's next try. */
#define SIZE(n, T)                                                                         \
  OPERATION(ADD, add, n, T)                                                                \
  OPERATION(SUB, sub, n, T)                                                                \
  OPERATION(AND, and, n, T)                                                                \
  OPERATION(OR, or, n, T)                                                                  \
  OPERATION(XOR, xor, n, T)                                                                \
  OPERATION(NAND, nand, n, T)                                                              \
  NAMED(T, atomic_load_##n, "__atomic_load_" #n, (const volatile void *p, int order)) {    \
    (void)order;                                                                           \
    T v = *(const volatile T *)p;                                                          \
    kuser_memory_barrier();                                                                \
    return v;                                                                              \
  }                                                                                        \
  NAMED(void, atomic_store_##n, "__atomic_store_" #n, (volatile void *p, T v, int order)) { \
    (void)order;                                                                           \
    kuser_memory_barrier();                                                                \
    *(volatile T *)p = v;                                                                  \
    kuser_memory_barrier();                                                                \
  }                                                                                        \
  NAMED(T, atomic_exchange_##n, "__atomic_exchange_" #n, (volatile void *p, T v, int order)) { \
    (void)order;                                                                           \
    return (T)modify(p, n, XCHG, v);                                                       \
  }                                                                                        \
  NAMED(_Bool, atomic_compare_exchange_##n, "__atomic_compare_exchange_" #n,               \
        (volatile void *p, T *expected, T desired, _Bool weak, int success, int failure)) { \
    (void)weak, (void)success, (void)failure;                                              \
    T old = (T)compare_swap(p, n, *expected, desired);                                     \
    if (old == *expected) return 1;                                                        \
    *expected = old;                                                                       \
    return 0;                                                                              \
  }                                                                                        \
  NAMED(T, sync_val_compare_and_swap_##n, "__sync_val_compare_and_swap_" #n,               \
        (volatile void *p, T expected, T desired)) {                                       \
    return (T)compare_swap(p, n, expected, desired);                                       \
  }                                                                                        \
  NAMED(_Bool, sync_bool_compare_and_swap_##n, "__sync_bool_compare_and_swap_" #n,         \
        (volatile void *p, T expected, T desired)) {                                       \
    return (T)compare_swap(p, n, expected, desired) == expected;                           \
  }                                                                                        \
  NAMED(T, sync_lock_test_and_set_##n, "__sync_lock_test_and_set_" #n,                     \
        (volatile void *p, T v)) {                                                         \
    return (T)modify(p, n, XCHG, v);                                                       \
  }                                                                                        \
  NAMED(void, sync_lock_release_##n, "__sync_lock_release_" #n, (volatile void *p)) {      \
    kuser_memory_barrier();                                                                \
    *(volatile T *)p = 0;                                                                  \
  }

/* The types are unsigned, so that they widen to unsigned with zeros above the value, matching what
   modify() and compare_swap() extract from the word. */
SIZE(1, uint8_t)
SIZE(2, uint16_t)
SIZE(4, uint32_t)

NAMED(void, sync_synchronize, "__sync_synchronize", (void)) { kuser_memory_barrier(); }
