// Clang's thread-safety annotations; empty for other compilers.
#pragma once

#if defined(__clang__)
// Under Clang each macro becomes an attribute that -Wthread-safety checks at compile time.
#define SPR_THREAD_ANNOTATION(x) __attribute__((x))
#else
// Other compilers see nothing, so the annotations cost nothing and check nothing there.
#define SPR_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) SPR_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY SPR_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) SPR_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) SPR_THREAD_ANNOTATION(pt_guarded_by(x))
// REQUIRES: callers must hold the capability; EXCLUDES below: callers must not hold it.
#define REQUIRES(...) SPR_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) SPR_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) SPR_THREAD_ANNOTATION(lock_returned(x))
#define ACQUIRE(...) SPR_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) SPR_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) \
  SPR_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// Switches the analysis off for one function whose locking it cannot follow.
#define NO_THREAD_SAFETY_ANALYSIS \
  SPR_THREAD_ANNOTATION(no_thread_safety_analysis)
