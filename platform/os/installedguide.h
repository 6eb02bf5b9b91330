// The user guide installed with the programs: an HTML rendering of the guide's chapters, in the
// programs' data folder (<bin>/../share/zentar/guia in a build and in an installation).
#pragma once

#include <QString>

// The guide's first page, or an empty text when it is not there. ZENTAR_GUIA, when set, names
// the page instead (an empty value: no guide).
QString InstalledGuide();
