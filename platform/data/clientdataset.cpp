// The in-memory dataset of the data modules (see clientdataset.h).
#include "platform/data/clientdataset.h"

TClientDataSet::~TClientDataSet() = default;

void TClientDataSet::CreateDataSet()
{
    if (Active())
        Close();
    CreateFieldsFromDefs();
    Open();
}
