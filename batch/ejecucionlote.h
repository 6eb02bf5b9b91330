// The run of znmriret-batch: it opens the module as the host menu does (same hand-off, login,
// access, permission and company checks), then runs the listing's operations — the selection,
// and the report, the flat file or the text export — and builds its exit code and its summary
// from their results. It shows nothing and waits for nobody. Exit codes:
//   0 done without errors; 1 done, but rows failed (written to the error log); 2 usage or bad
//   input; 3 session refused (login, access, program permission, company not granted); 4 any
//   other failure (server unreachable, file not writable, a question that needed a person,
//   a stop asked with Ctrl-C).
#pragma once

int EjecutarLote(int argc, char** argv);
