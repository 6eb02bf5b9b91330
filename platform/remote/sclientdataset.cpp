// The module's remote dataset with its company and audit settings.
#include "platform/remote/sclientdataset.h"

SClientDataSet::~SClientDataSet() = default;
