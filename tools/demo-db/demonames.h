// Word lists of the demo data: Spanish given names and surnames (with accents and ñ), the
// residence divisions (countries, departments, municipalities, localities), cost centres and
// termination reasons.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace DemoNames {

const QStringList& givenNamesFemale();
const QStringList& givenNamesMale();
const QStringList& surnames();
// Compound surnames of 20 characters or more.
const QStringList& longSurnames();

struct Division
{
    int country, department, municipality, locality;
    const char* name;
};
// Departments have municipality 0; municipalities locality 0.
const QList<Division>& divisions();

struct Country
{
    int code;
    const char* name;
    const char* abbreviation;
};
const QList<Country>& countries();

const QStringList& costCentres();
struct Reason
{
    const char* code;
    const char* name;
};
const QList<Reason>& reasons();

} // namespace DemoNames
