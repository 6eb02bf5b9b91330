// The listing data module's summary by residence division and cost centre: the in-memory
// datasets CdsNmRiret (department, municipality and cost centre of residence) and CdsCCostos
// (cost centre), and the operations that condense the open selection into them.
#include "listing/DNmRiret.h"
#include "platform/data/clientdataset.h"
#include "platform/remote/sclientdataset.h"

namespace {

// Walks the open selection row by row, places each contract in at most one of five counters by its
// state mark and dates, and adds it to its group's row in an in-memory dataset. crearResumenes has
// to run before either Procesar method, and gDtFecDesde and gDtFecHasta must already hold the
// period, since the counting measures each row against them. The two passes do not depend on each
// other: each rewinds the selection and empties its own target first, so either can be repeated.
// Both leave the selection at its end.
constexpr TFieldType I16 = TFieldType::ftSmallint;
constexpr TFieldType I32 = TFieldType::ftInteger;
constexpr TFieldType V = TFieldType::ftString;

// The five counters of a selection row, in the order the counters are set.
struct Conteo
{
    bool ingr = false, reti = false, retm = false, rett = false, acti = false;
    bool alguno() const { return ingr || reti || retm || rett || acti; }
};

// The counting rules of the summary. An empty date reads as the zero of the date scale, which
// is before any range.
Conteo Contar(TDataSet& q, TDateTime desde, TDateTime hasta)
{
    // For a period of 1 to 31 March, both ends included: an "A" contract dated 10 March sets ingr,
    // one dated 5 February sets acti, and one dated 2 April sets nothing. An "I" contract left on
    // 15 March sets reti if it began in February and retm if it began on 5 March. "R" looks at
    // fec_deja alone, and other marks count nowhere. With an empty FEC_CONT, an "A" row falls
    // before the period and so counts as acti.
    const QString acti = q.FieldByName(QStringLiteral("ind_acti"))->AsString();
    TField* fCont = q.FieldByName(QStringLiteral("FEC_CONT"));
    TField* fDeja = q.FieldByName(QStringLiteral("fec_deja"));
    const TDateTime cont = fCont->IsNull() ? TDateTime(0.0) : fCont->AsDateTime();
    const TDateTime deja = fDeja->IsNull() ? TDateTime(0.0) : fDeja->AsDateTime();
    auto enRango = [&](TDateTime d) { return d >= desde && d <= hasta; };
    Conteo c;
    if (acti == QLatin1String("A")) {
        c.ingr = enRango(cont);
        c.acti = cont < desde;
    } else if (acti == QLatin1String("I")) {
        c.reti = cont < desde && enRango(deja);
        c.retm = enRango(cont) && enRango(deja);
    } else if (acti == QLatin1String("R")) {
        c.rett = enRango(deja);
    }
    return c;
}

void Sumar(TDataSet& ds, const char* campo, bool cuenta)
{
    // The row must already be in edit or insert state; a false flag leaves the field untouched.
    if (cuenta) {
        TField* f = ds.FieldByName(QString::fromLatin1(campo));
        f->SetAsInteger(f->AsInteger() + 1);
    }
}

void SumarConteo(TDataSet& ds, const Conteo& c)
{
    Sumar(ds, "CAN_INGR", c.ingr);
    Sumar(ds, "CAN_RETI", c.reti);
    Sumar(ds, "CAN_RETM", c.retm);
    Sumar(ds, "CAN_RETT", c.rett);
    Sumar(ds, "CAN_ACTI", c.acti);
}

void PonerConteo(TDataSet& ds, const Conteo& c)
{
    // Writes 0 as well as 1, so a new row starts with five real numbers for SumarConteo to add to
    // later.
    for (const auto& [campo, cuenta] :
         {std::pair{"CAN_INGR", c.ingr}, std::pair{"CAN_RETI", c.reti},
          std::pair{"CAN_RETM", c.retm}, std::pair{"CAN_RETT", c.rett},
          std::pair{"CAN_ACTI", c.acti}})
        ds.FieldByName(QString::fromLatin1(campo))->SetAsInteger(cuenta ? 1 : 0);
}

std::int16_t Codigo(TDataSet& q, const char* campo)
{
    TField* f = q.FieldByName(QString::fromLatin1(campo));
    // A null code becomes 0, so contracts without a code gather in one group. Searching and
    // inserting both read codes through here, which keeps their keys equal.
    return f->IsNull() ? std::int16_t(0) : f->AsSmallInt();
}

void Contadores(TDataSet& ds)
{
    for (const char* n : {"CAN_RETM", "CAN_RETT", "CAN_INGR", "CAN_RETI", "CAN_ACTI"})
        ds.AddField(QString::fromLatin1(n), I32);
}

// The selection's and the summary's controls stay disabled while a summary is built, and come
// back however it ends.
struct ControlesDesactivados
{
    ControlesDesactivados(TDataSet& seleccion, TDataSet& resumen) : q(seleccion), r(resumen)
    {
        r.DisableControls();
        q.DisableControls();
    }
    ~ControlesDesactivados()
    {
        q.EnableControls();
        r.EnableControls();
    }
    ControlesDesactivados(const ControlesDesactivados&) = delete;
    ControlesDesactivados& operator=(const ControlesDesactivados&) = delete;
    TDataSet& q;
    TDataSet& r;
};

} // namespace

void TDtmNmRiret::crearResumenes()
{
    CdsNmRiret = std::make_unique<TClientDataSet>();
    CdsNmRiret->SetName(QStringLiteral("CdsNmRiret"));
    CdsNmRiret->AddField(QStringLiteral("COD_DPTO"), I16);
    CdsNmRiret->AddField(QStringLiteral("COD_MPIO"), I16);
    CdsNmRiret->AddField(QStringLiteral("NOM_DPTO"), V, 30);
    CdsNmRiret->AddField(QStringLiteral("NOM_MPIO"), V, 30);
    CdsNmRiret->AddField(QStringLiteral("COD_CCOS"), I16);
    CdsNmRiret->AddField(QStringLiteral("NOM_CCOS"), V, 90);
    Contadores(*CdsNmRiret);
    // FindKey in ProcesarDptoyCcostos passes its three values in this same order; change one and
    // the other must follow.
    CdsNmRiret->SetIndexFieldNames(QStringLiteral("COD_DPTO;COD_MPIO;COD_CCOS"));
    CdsNmRiret->CreateDataSet();

    CdsCCostos = std::make_unique<TClientDataSet>();
    CdsCCostos->SetName(QStringLiteral("CdsCCostos"));
    CdsCCostos->AddField(QStringLiteral("COD_CCOS"), I16);
    CdsCCostos->AddField(QStringLiteral("NOM_CCOS"), V, 90);
    Contadores(*CdsCCostos);
    CdsCCostos->CreateDataSet();
}

void TDtmNmRiret::ProcesarDptoyCcostos()
{
    TDataSet& q = *QryNmRiret;
    TClientDataSet& r = *CdsNmRiret;
    r.EmptyDataSet();
    const ControlesDesactivados desactivados(q, r);
    q.First();
    while (!q.Eof()) {
        const VariantArray clave{Variant(Codigo(q, "DtfDTO_RESI")),
                                 Variant(Codigo(q, "DtfMPI_RESI")), Variant(Codigo(q, "cod_ccos"))};
        // A hit leaves the summary positioned on the group's row, which Edit then changes. A miss
        // leaves the insertion to InsertarDptoyCcostos, which reads the same selection row, so the
        // selection may not move in between.
        if (r.FindKey(clave)) {
            const Conteo c = Contar(q, gDtFecDesde, gDtFecHasta);
            r.Edit();
            SumarConteo(r, c);
            // A contract that counts nowhere changes no total, so its edit is dropped.
            if (c.alguno())
                r.Post();
            else
                r.Cancel();
        } else {
            InsertarDptoyCcostos();
        }
        q.Next();
    }
}

void TDtmNmRiret::InsertarDptoyCcostos()
{
    TDataSet& q = *QryNmRiret;
    TClientDataSet& r = *CdsNmRiret;
    const Conteo c = Contar(q, gDtFecDesde, gDtFecHasta);
    // The group's names come from the first contract that counts in it; later ones only add to the
    // counters.
    r.Append();
    r.FieldByName(QStringLiteral("COD_DPTO"))->SetAsSmallInt(Codigo(q, "DtfDTO_RESI"));
    r.FieldByName(QStringLiteral("COD_MPIO"))->SetAsSmallInt(Codigo(q, "DtfMPI_RESI"));
    r.FieldByName(QStringLiteral("NOM_DPTO"))
        ->SetAsString(q.FieldByName(QStringLiteral("DtfNOM_DTORE"))->AsString());
    r.FieldByName(QStringLiteral("NOM_MPIO"))
        ->SetAsString(q.FieldByName(QStringLiteral("DtfNOM_MPIRE"))->AsString());
    r.FieldByName(QStringLiteral("COD_CCOS"))->SetAsSmallInt(Codigo(q, "cod_ccos"));
    r.FieldByName(QStringLiteral("NOM_CCOS"))
        ->SetAsString(q.FieldByName(QStringLiteral("DtfNmbCentroCosto"))->AsString());
    PonerConteo(r, c);
    // Cancelling keeps out groups with nothing to show. If the group's first contract counts
    // nowhere, the next one misses FindKey again and gets its own chance to create the row.
    if (c.alguno())
        r.Post();
    else
        r.Cancel();
}

void TDtmNmRiret::ProcesarCcostos()
{
    TDataSet& q = *QryNmRiret;
    TClientDataSet& r = *CdsCCostos;
    const ControlesDesactivados desactivados(q, r);
    q.First();
    r.EmptyDataSet();
    while (!q.Eof()) {
        const std::int16_t ccos = Codigo(q, "cod_ccos");
        const Conteo c = Contar(q, gDtFecDesde, gDtFecHasta);
        // CdsCCostos is given no index, so the group is found with Locate rather than FindKey.
        if (r.Locate(QStringLiteral("COD_CCOS"), Variant(ccos))) {
            r.Edit();
            SumarConteo(r, c);
            r.Post();
        } else {
            r.Append();
            r.FieldByName(QStringLiteral("COD_CCOS"))->SetAsSmallInt(ccos);
            r.FieldByName(QStringLiteral("NOM_CCOS"))
                ->SetAsString(q.FieldByName(QStringLiteral("DtfNmbCentroCosto"))->AsString());
            // Here the row is posted whatever the count, so a cost centre present in the selection
            // gets a row even if its five counters stay at 0.
            PonerConteo(r, c);
            r.Post();
        }
        q.Next();
    }
}
