// The selection component's settings and its click.
#include "platform/ui/zsdbqbe.h"

TZSDBQbe::TZSDBQbe(QWidget* parent) : QPushButton(parent)
{
    connect(this, &QPushButton::clicked, this, [this] { Ejecutar(); });
}

void TZSDBQbe::Inicializar(bool accesoTotal)
{
    accesoTotal_ = accesoTotal;
    inicializado_ = true;
}

void TZSDBQbe::Ejecutar()
{
    if (OnEjecutar)
        OnEjecutar();
}
