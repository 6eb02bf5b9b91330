// The observer of a long process (see observadorproceso.h).
#include "progress/observadorproceso.h"

ObservadorProceso::~ObservadorProceso() = default;
