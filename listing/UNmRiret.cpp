// The listing form's start-up.
#include "listing/UNmRiret.h"

#include "report_form/UPARAREP_sesion.h"
#include "report_form/aplicacion.h"

TFrmNmRiret::TFrmNmRiret(QWidget* parent) : TfrmFormaReporte(parent)
{
    setObjectName(QStringLiteral("FrmNmRiret"));
    show();
    EjecutarProtegido([this] { FormCreate(); });
}

TFrmNmRiret::~TFrmNmRiret() = default;

void TFrmNmRiret::FormCreate()
{
    gStPrograma = QStringLiteral("ZNmRiret");
    TfrmFormaReporte::FormCreate();
}
