// What a batch run answers, read from the results of the listing's operations: the exit code of
// each step and the summary the command prints with --json.
//   0 done without errors; 1 done, but rows failed (written to the error log); 2 usage or bad
//   input; 3 session refused (login, access, program permission, company not granted); 4 any
//   other failure (server unreachable, file not writable, a question that needed a person,
//   a stop asked with Ctrl-C); 5 the selection has no contracts, so nothing was written,
//   whatever the output (an operation's SinRegistros): a month without movements is no failure
//   that needs a person, and no file that looks like a month's report or flat file stands for
//   it (a former file of that name stays as it was).
#pragma once

#include "listing/DNmRiret_operaciones.h"

#include <QJsonObject>
#include <QStringList>

enum SalidaLote
{
    kBien = 0,
    kConErrores = 1,
    kUso = 2,
    kSesion = 3,
    kFalla = 4,
    kVacia = 5
};

// A selection: a value that cannot be read is bad input.
int SalidaSeleccion(const OperacionesNmRiret::ResultadoSeleccion& r);
// A report or a text export: the file is written, the selection was empty, or the run failed.
int SalidaArchivo(const OperacionesNmRiret::Resultado& r);
// A flat file: an empty selection as above; a stop that left rows out is a failure; rows that
// failed are "with errors".
int SalidaPlano(const OperacionesNmRiret::ResultadoArchivoPlano& r);

// The staff movement: its figures are written (with the report when asked); a company without
// contracts writes nothing (as an empty selection); a span before the first contract is bad
// input.
int SalidaMovimiento(const OperacionesNmRiret::ResultadoMovimiento& r);
// The staff movement's figures as the --json summary gives them.
QJsonObject MovimientoJson(const MovimientoPersonal& m);

// The counts of a run, as the summary gives them.
struct ResumenLote
{
    int seleccionados = 0;
    int escritos = 0;
    int errores = 0;
    QStringList archivos;
    // The selection opened without contracts (and nothing was written).
    bool vacia = false;

    void Seleccion(const OperacionesNmRiret::ResultadoSeleccion& r);
    void Plano(const OperacionesNmRiret::ResultadoArchivoPlano& r);
    void Texto(const OperacionesNmRiret::ResultadoTexto& r);
    // A report holds every selected contract.
    void Reporte(const OperacionesNmRiret::ResultadoReporte& r);
    // The counts' part of the --json summary.
    QJsonObject Json() const;
};
