// SClientDataSet: the remote client dataset the module's forms and data modules declare. Besides
// what every remote dataset has, it carries the company filter (Company) and the automatic audit
// stamping switch (SAuditFields); the module keeps them at 0 and false, which leave the dataset
// exactly a plain remote dataset, so they are kept as settings and change nothing.
#pragma once

#include "platform/remote/remoteclientdataset.h"

class SClientDataSet final : public TRemoteClientDataSet
{
public:
    SClientDataSet() = default;
    ~SClientDataSet() override;

    int Company() const { return company_; }
    void SetCompany(int company) { company_ = company; }
    bool SAuditFields() const { return sAuditFields_; }
    void SetSAuditFields(bool on) { sAuditFields_ = on; }

private:
    int company_ = 0;
    bool sAuditFields_ = false;
};
