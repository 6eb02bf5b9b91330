// znmriret-batch: the listing of hires and terminations without a display, for unattended
// runs (see `znmriret-batch --help` and its manual page). It links only the module, so the run
// goes through the module's own login, selection, templates, exports and flat file, the ones
// the form uses.
#include "batch/ejecucionlote.h"

int main(int argc, char** argv)
{
    return EjecutarLote(argc, argv);
}
