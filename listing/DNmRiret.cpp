// The listing data module's components.
#include "listing/DNmRiret.h"

TDtmNmRiret::TDtmNmRiret(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("DtmNmRiret"));
}

TDtmNmRiret::~TDtmNmRiret() = default;
