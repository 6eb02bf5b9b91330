// The in-memory dataset of the data modules: its fields are declared by its owner (or made
// from FieldDefs), it opens empty, holds the records appended to it and keeps them until it
// is closed. The summaries of the listing and the error lists of the library are of this kind.
#pragma once

#include "platform/data/dataset.h"

class TClientDataSet : public TDataSet
{
public:
    TClientDataSet() = default;
    ~TClientDataSet() override;

    // Makes the fields from FieldDefs when none is declared and opens the dataset empty.
    void CreateDataSet();
};
