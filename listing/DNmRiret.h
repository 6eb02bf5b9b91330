// TDtmNmRiret: the data module of the hires and terminations listing. It owns the listing's
// datasets, its summaries and its report templates.
#pragma once

#include <QObject>

class TDtmNmRiret : public QObject
{
    Q_OBJECT

public:
    explicit TDtmNmRiret(QObject* owner = nullptr);
    ~TDtmNmRiret() override;
};
