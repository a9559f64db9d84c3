/* crallis.so: the remote copy of received scans. A job gathers its files and
 * prints them when it ends, with the command named in Crallis.ini beside the
 * library (default "lp -n <copies> <file>", no shell). Every entry answers
 * non-zero on success, 0 on failure. */
#ifndef ZEP_CRALLIS_H
#define ZEP_CRALLIS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CRALLIS_OK 1
#define CRALLIS_FAILED 0

/* Crallis.ini: [Remote Copy] "Command", split like a command line; the
 * argument texts "<copies>" and "<file>" stand for the job's number of copies
 * and the file printed (a command without "<file>" gets the file as its last
 * argument). The command runs once per file of the job. */
#define CRALLIS_INI_NAME "Crallis.ini"
#define CRALLIS_INI_SECTION "Remote Copy"
#define CRALLIS_INI_COMMAND "Command"
#define CRALLIS_DEFAULT_COMMAND "lp -n <copies> <file>"

/* `log_folder`: the folder of the library's debug log (may be empty). */
typedef int32_t (*CP_initFn)(const char* log_folder);
typedef int32_t (*CP_StartJobFn)(int32_t* job_id, int32_t copies);
typedef int32_t (*CP_SendDataFn)(int32_t job_id, const char* path);
typedef int32_t (*CP_EndJobFn)(int32_t job_id);
typedef int32_t (*CP_AbortJobFn)(int32_t job_id);

#ifdef __cplusplus
}
#endif

#endif
