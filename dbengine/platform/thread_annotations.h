// The annotations clang's thread-safety analysis reads (-Wthread-safety): which object is
// a lock (a capability), which members a lock guards, and which locks a function takes,
// gives back, requires or must not be called with. The engine's clang build turns every
// finding into an error; with another compiler they expand to nothing.
//
// The analysis looks at one function at a time and knows a lock only by the expression
// that names it, so a function that relies on its caller's lock says so (REQUIRES), and a
// function that holds the lock through another name asserts it (ASSERT_CAPABILITY).
// No state; no lock.
#pragma once

#if defined(__clang__)
#define HDB_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define HDB_THREAD_ANNOTATION(x)
#endif

// A type whose objects are locks; the name shows in the analysis' messages.
#define CAPABILITY(name) HDB_THREAD_ANNOTATION(capability(name))
// A type that takes a lock in its constructor and gives it back in its destructor.
#define SCOPED_CAPABILITY HDB_THREAD_ANNOTATION(scoped_lockable)
// A member read or written only under the lock.
#define GUARDED_BY(x) HDB_THREAD_ANNOTATION(guarded_by(x))
// A pointer member whose target is read or written only under the lock.
#define PT_GUARDED_BY(x) HDB_THREAD_ANNOTATION(pt_guarded_by(x))
// Locks that must be taken before (after) this one.
#define ACQUIRED_BEFORE(...) HDB_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) HDB_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
// The caller holds the lock (exclusively, or at least shared) and still holds it after.
#define REQUIRES(...) HDB_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) HDB_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
// The function takes the lock (no argument: the object it is called on) and holds it on return.
#define ACQUIRE(...) HDB_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) HDB_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
// The function gives the lock back.
#define RELEASE(...) HDB_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) HDB_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
// The function takes the lock when it returns the first argument.
#define TRY_ACQUIRE(...) HDB_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// The caller must not hold the lock (the function takes it and is not re-entrant).
#define EXCLUDES(...) HDB_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// The function checks at run time that the lock is held; from there on the analysis
// takes it as held.
#define ASSERT_CAPABILITY(x) HDB_THREAD_ANNOTATION(assert_capability(x))
// The function returns (a reference to) this lock: callers that take what it returns
// take that lock.
#define RETURN_CAPABILITY(x) HDB_THREAD_ANNOTATION(lock_returned(x))
// The analysis is off for this function; every use says why in a comment.
#define NO_THREAD_SAFETY_ANALYSIS HDB_THREAD_ANNOTATION(no_thread_safety_analysis)
