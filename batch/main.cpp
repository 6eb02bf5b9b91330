// znmriret-batch: the listing of hires and terminations without a display, for unattended
// runs (see `znmriret-batch --help` and its manual page). The work is the module's own batch
// entry, so that the run goes through the same login, selection, templates, exports and flat
// file as the form.
#include "entry/ZNmRiret_lote.h"

int main(int argc, char** argv)
{
    return ZNmRiretLote(argc, argv);
}
