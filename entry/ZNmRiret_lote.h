// The module's batch entry: znmriret-batch calls it with its command line. It runs the listing
// without a display or a person: it opens the module as the host menu does (same hand-off, login,
// access, permission and company checks), builds the selection through the form and its data
// module, and writes the chosen output through the same report templates, exports, flat file and
// text export. Returns the command's exit code:
//   0 done without errors; 1 done, but rows failed (written to the error log); 2 usage or bad
//   input; 3 session refused (login, access, program permission, company not granted); 4 any
//   other failure (server unreachable, file not writable, a question that needed a person,
//   a stop asked with Ctrl-C).
#pragma once

extern "C" {
__attribute__((visibility("default"))) int ZNmRiretLote(int argc, char** argv);
}
