// The demo database: a complete server database that a new user can explore, built from the
// server's own schema and filled deterministically from a seed (the same seed and end month
// give the same rows; only the users' password salts differ). Companies 1, 2, 3 and 5 (5 in
// country 6), their logos, cost centres, termination reasons and minimum wages, employees
// with Spanish names and residences, three years and more of contracts with hires and
// terminations every month, contract variables, the program master and four users.
//
// Passwords never come from the code: each user's password is taken from the environment
// (ZENTAR_DEMO_CLAVE, the same for all) or generated at random. The demo profile of the host
// (section "SESION": Servidor, Protocolo, Usuario, Credencial, EmpresaTipo) and the list of the
// demo users with their passwords are written to files only the owner can read (mode 0600).
#pragma once

#include <QDate>
#include <QString>

#include <cstdint>

struct DemoOptions
{
    QString databaseFile; // the SQLite file to create
    QString profileFile;  // demo profile of the host (empty: not written)
    QString usersFile;    // demo users and their passwords (empty: not written)
    std::uint32_t seed = 20240131;
    int employees = 2400; // over the four companies
    int contracts = 0;    // 0: about 1.6 per employee
    int months = 40;      // months of contracts up to endMonth
    QDate endMonth;       // last month with movements (default: the current month)
    bool replace = false; // an existing file is replaced (else refused)
    bool makeUsers = true;
};

struct DemoSummary
{
    int companies = 0;
    int employees = 0;
    int contracts = 0;
    int variables = 0;
    double seconds = 0;
};

// Benchmark size: 200,000 employees and 1,000,000 contracts, with the users and the demo
// profile of the demo database.
DemoOptions BenchmarkDemoOptions(const QString& databaseFile);

// Raises Exception with a Spanish message on failure; nothing half-written is left: the file is
// built under a temporary name and renamed into place at the end.
DemoSummary GenerateDemoDatabase(const DemoOptions& options);
