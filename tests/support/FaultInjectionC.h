/* The control interface of the fault seam (FaultInjection.c), in C so that
 * the seam itself is plain C; tests use the C++ wrapper FaultInjection.h. */
#ifndef TAVI_TESTS_FAULT_INJECTION_C_H
#define TAVI_TESTS_FAULT_INJECTION_C_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
  TAVI_FAULT_OPEN,      /* open, openat, creat, fopen, mkstemp, mkostemp (a name relative to a
                         * directory descriptor matches as that directory's
                         * path, a slash and the name) */
  TAVI_FAULT_READ,      /* read, pread, fread */
  TAVI_FAULT_WRITE,     /* write, pwrite, fwrite, fflush */
  TAVI_FAULT_SYNC,      /* fsync, fdatasync */
  TAVI_FAULT_TRUNCATE,  /* ftruncate */
  TAVI_FAULT_CLOSE,     /* close, fclose */
  TAVI_FAULT_MAP,       /* mmap of a file */
  TAVI_FAULT_RENAME,    /* rename, renameat */
  TAVI_FAULT_REMOVE,    /* unlink, unlinkat, rmdir */
  TAVI_FAULT_MKDIR,     /* mkdir, mkdirat, mkdtemp */
  TAVI_FAULT_OP_COUNT
};

/* Starts counting the calls on files whose path contains pathContains (NULL
 * or "" for every file); when op is one of the above, its nth matching call
 * (from 1) fails with error (EIO when 0). op -1 only counts. */
void tavi_fault_start(int op, int nth, int error, const char* pathContains);
/* As tavi_fault_start, but the nth matching call of op runs action(argument)
 * first: a test makes something happen at a chosen point of an export (a
 * directory renamed under it). The call then goes ahead when the action
 * returns 0, or fails with the errno value it returns. The calls the action
 * makes are not counted; it may arm the seam again with tavi_fault_start
 * (a second fault, later). tavi_fault_fired tells whether it ran. */
void tavi_fault_act(int op, int nth, const char* pathContains, int (*action)(void*), void* argument);
/* As tavi_fault_act with an action that always lets the call go ahead. */
void tavi_fault_start_action(int op, int nth, const char* pathContains, void (*action)(void*), void* argument);
void tavi_fault_stop(void);
/* Matching calls of op since the last start. */
int tavi_fault_calls(int op);
/* Whether the armed call was reached and failed. */
int tavi_fault_fired(void);

#ifdef __cplusplus
}
#endif

#endif
