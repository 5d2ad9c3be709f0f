/* The C boundary between cargo-tollgate's Rust main and its C++ analysis:
   the entry point, and the few services only the host provides portably
   (running a process without a shell). */
#ifndef TOLLGATE_TOOL_HOST_H
#define TOLLGATE_TOOL_HOST_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*tollgate_tool_line_sink)(void* sink, const char* line,
                                        size_t len);

typedef struct tollgate_tool_host {
  void* context;
  /* Runs argv[0..argc) directly (no shell) with stdin closed and stderr
     inherited, and captures stdout into *out, *out_len: valid until the
     next call into the host. The exit code, or -1 when it could not run. */
  int (*run_capture)(void* context, const char* const* argv, size_t argc,
                     const char** out, size_t* out_len);
  /* Runs argv[0..argc) likewise and hands each line of its stdout, without
     the line end, to on_line as it arrives. The exit code, or -1. */
  int (*run_lines)(void* context, const char* const* argv, size_t argc,
                   tollgate_tool_line_sink on_line, void* sink);
  /* Runs argv[0..argc) likewise in the directory `dir`, with the variables
     env[0..env_count) set ("NAME=VALUE") or removed ("NAME"), and captures
     its stderr into *err, *err_len: valid until the next call into the
     host. The exit code, or -1. */
  int (*run_lines_in)(void* context, const char* const* argv, size_t argc,
                      const char* dir, const char* const* env, size_t env_count,
                      tollgate_tool_line_sink on_line, void* sink,
                      const char** err, size_t* err_len);
} tollgate_tool_host;

/* Runs the command line argv[0..argc) (argv[0] the program; a following
   "tollgate", as cargo passes it, is skipped). Writes to stdout and stderr;
   returns the exit status: 0 nothing is an error, 1 something is, 2 bad
   usage. Never throws. */
int tollgate_tool_main(size_t argc, const char* const* argv,
                       const tollgate_tool_host* host);

#ifdef __cplusplus
}
#endif

#endif
