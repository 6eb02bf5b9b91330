// The colour settings of a form's data grid.
#include "report_form/coloresgrilla.h"

#include "platform/core/exceptions.h"
#include "platform/core/variant.h"
#include "platform/os/inifile.h"
#include "platform/ui/colortext.h"
#include "platform/ui/dialogservice.h"
#include "platform/ui/zentardbgrid.h"

// The grid itself holds the colours: each change goes straight to it through EstablecerColores,
// and Guardar reads them back from it, so no copy is kept here. The three methods that change
// colours also raise the shared flag. Nothing here lowers it, not even a save.
void ColoresGrilla::Elegir(QWidget* parent, char cual)
{
    // cual must be 'F', 'A' or 'B': another letter would start from row B's colour yet reach the
    // grid unchanged.
    const QColor inicial = cual == 'F'   ? grilla_->ColorFoco()
                           : cual == 'A' ? grilla_->ColorFilaA()
                                         : grilla_->ColorFilaB();
    QColor elegido;
    if (!DialogService::instance().chooseColor(parent, inicial, &elegido))
        return;
    grilla_->EstablecerColores(false, QChar::fromLatin1(cual),
                               Variant::fromInteger(std::int32_t(ColorToTColor(elegido))));
    cambiados_ = true;
}

void ColoresGrilla::Predeterminados()
{
    grilla_->EstablecerColores(false, 'G', Variant::Null());
    cambiados_ = true;
}

void ColoresGrilla::Desactivar()
{
    grilla_->EstablecerColores(true, 'G', Variant::Null());
    cambiados_ = true;
}

void ColoresGrilla::Guardar(const QString& archivo) const
{
    TIniFile ini(archivo);
    const QString seccion = QStringLiteral("GRILLA");
    // The && chain stops at the first failed write; keys written before it are not undone here.
    const bool ok =
        ini.WriteString(seccion, QStringLiteral("ColorFilaA"),
                        ColorToString(grilla_->ColorFilaA())) &&
        ini.WriteString(seccion, QStringLiteral("ColorFilaB"),
                        ColorToString(grilla_->ColorFilaB())) &&
        ini.WriteString(seccion, QStringLiteral("ColorFoco"), ColorToString(grilla_->ColorFoco()));
    if (!ok)
        throw EOutOfResources(ini.ErrorString());
}
