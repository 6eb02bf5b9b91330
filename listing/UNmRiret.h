// TFrmNmRiret: the form of the listing "Nómina - Listado de Ingresos y Retiros", built on the
// base report form. Created visible: its start-up (program code, then the base start-up) runs
// while it is created.
#pragma once

#include "report_form/UPARAREP.h"

class TFrmNmRiret : public TfrmFormaReporte
{
    Q_OBJECT

public:
    explicit TFrmNmRiret(QWidget* parent = nullptr);
    ~TFrmNmRiret() override;

    void FormCreate() override;
};
