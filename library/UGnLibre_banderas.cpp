// Process flags, sequence numbers and work files of the general library: the flag file and
// its rows in GN_DLOGF, the next number of a company's sequence from GN_CORMT, numbered and
// random-suffixed file names, and the test whether a file is in use.
//
// Sequence numbers are taken inside one transaction that excludes every other caller of the
// same counter, so that two processes never obtain the same number.
// The exclusion per engine kind: SQLite takes the database's write lock before the first read
// ("BEGIN IMMEDIATE"; a second caller waits for the first to commit); PostgreSQL and Oracle
// lock the counter row ("FOR UPDATE"), SQL Server with UPDLOCK and HOLDLOCK. A first use of a
// counter on a server engine may meet a concurrent first use: the losing insert fails on the
// table's key, its transaction is rolled back and the number is taken again under the lock of
// the row that now exists.
#include "library/UGnLibre.h"
#include "platform/core/exceptions.h"
#include "platform/db/sdatabase.h"
#include "platform/db/squery.h"
#include "platform/os/fileinuse.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>

#include <algorithm>
#include <array>
#include <chrono>
#include <numeric>
#include <random>

namespace {

// Table and column names become part of the statement text: only plain identifiers pass.
QString identificador(const Variant& valor, const char* que)
{
    // A letter or underscore first, then letters, digits and underscores, 64 characters at most. A
    // dot is not accepted, so "GN_DLOGF" passes and a qualified name such as "X.GN_DLOGF" raises
    // the error.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,63}$"));
    const QString nombre = VarToStr(valor).trimmed();
    if (!re.match(nombre).hasMatch())
        throw EDatabaseError(QStringLiteral("El nombre de %1 \"%2\" de la secuencia no es válido")
                                 .arg(QString::fromLatin1(que), nombre));
    return nombre;
}

class TransaccionExclusiva
{
public:
    explicit TransaccionExclusiva(SDatabase* db) : db_(db)
    {
        if (db_->EngineKind() == QLatin1String("SQLITE")) {
            db_->ExecSQL(QStringLiteral("BEGIN IMMEDIATE"));
        } else {
            QSqlDatabase h = db_->Handle();
            if (!h.transaction())
                throw EDatabaseError(db_->SafeMessage(h.lastError()));
        }
        abierta_ = true;
    }
    ~TransaccionExclusiva()
    {
        if (abierta_)
            deshacer();
    }
    TransaccionExclusiva(const TransaccionExclusiva&) = delete;
    TransaccionExclusiva& operator=(const TransaccionExclusiva&) = delete;

    void confirmar()
    {
        if (db_->EngineKind() == QLatin1String("SQLITE")) {
            db_->ExecSQL(QStringLiteral("COMMIT"));
        } else {
            QSqlDatabase h = db_->Handle();
            if (!h.commit())
                throw EDatabaseError(db_->SafeMessage(h.lastError()));
        }
        abierta_ = false;
    }

private:
    // Runs from the destructor, often while another exception is unwinding the stack. An exception
    // escaping here would end the program, so a failed rollback is swallowed and the caller still
    // receives the original error.
    void deshacer() noexcept
    {
        abierta_ = false;
        try {
            if (db_->EngineKind() == QLatin1String("SQLITE"))
                db_->ExecSQL(QStringLiteral("ROLLBACK"));
            else
                db_->Handle().rollback();
        } catch (...) {
        }
    }

    SDatabase* db_;
    bool abierta_ = false;
};

// Computes the next number and stores it in GN_CORMT. It must run inside a TransaccionExclusiva,
// since the read, the comparison and the write are separate statements. tabla and columna must
// already have passed identificador, because they are joined into the SQL text below.
std::int32_t siguienteNumero(SDatabase* db, int empresa, const QString& tabla,
                             const QString& columna)
{
    const QString kind = db->EngineKind();
    SQuery contador(db, QStringLiteral("QryGnCormt"));
    contador.SetSQLText(TDtmGnLibre::SentenciaLeerContador(kind));
    contador.ParamByName(QStringLiteral("P_COD_EMPR"))->SetAsInteger(empresa);
    contador.ParamByName(QStringLiteral("P_NOM_TABL"))->SetAsString(tabla);
    contador.Open();
    // A missing row and a null RMT_MAXI are treated alike: both count as no counter and lead to
    // the insert at the end.
    const bool hayContador =
        !contador.IsEmpty() && !contador.FieldByName(QStringLiteral("RMT_MAXI"))->IsNull();
    const std::int32_t guardado =
        hayContador ? contador.FieldByName(QStringLiteral("RMT_MAXI"))->AsInteger() : 0;
    contador.Close();

    // The highest number really present in the table is read too, so that rows numbered without
    // going through the counter do not cause a repeated number. Names of tables and columns cannot
    // be bound as parameters, hence the concatenation.
    SQuery maximo(db, QStringLiteral("QryMaximo"));
    maximo.SetSQLText(QStringLiteral(" SELECT MAX (") + columna +
                      QStringLiteral(") AS SECUENCIAL ") + QStringLiteral(" FROM ") + tabla +
                      QStringLiteral(" WHERE (COD_EMPR = :P_COD_EMPR) "));
    maximo.ParamByName(QStringLiteral("P_COD_EMPR"))->SetAsInteger(empresa);
    maximo.Open();
    TField* sec = maximo.FieldByName(QStringLiteral("SECUENCIAL"));
    // MAX over no rows gives one row holding null, so a company without rows counts as 0 and its
    // first number is 1.
    const std::int32_t enTabla = maximo.IsEmpty() || sec->IsNull() ? 0 : sec->AsInteger();
    maximo.Close();

    if (hayContador) {
        // The larger of the two sources wins. With 7 stored and 9 in the table the result is 10;
        // with 12 stored and 9 in the table it is 13, so numbers of deleted rows are not handed
        // out again while the counter remembers them.
        const std::int32_t n = std::max(guardado, enTabla) + 1;
        db->ExecSQL(QStringLiteral(" UPDATE GN_CORMT SET RMT_MAXI = :P_RMT_MAXI  WHERE "
                                   "(COD_EMPR = :P_COD_EMPR) AND  (UPPER (NOM_TABL) = UPPER "
                                   "(:P_NOM_TABL)) "),
                    {Variant::fromInteger(n), Variant::fromInteger(empresa), Variant(tabla)});
        return n;
    }
    // On first use the counter starts from the data: a table whose highest number is 41 yields 42,
    // which is also the value stored.
    const std::int32_t n = enTabla + 1;
    // The insert has no column list, so it depends on GN_CORMT having exactly these three columns
    // in this order: company, table name, last number. The name is stored in upper case.
    db->ExecSQL(QStringLiteral(" INSERT INTO GN_CORMT  VALUES (:P_COD_EMPR, UPPER (:P_NOM_TABL), "
                               ":P_RMT_MAXI) "),
                {Variant::fromInteger(empresa), Variant(tabla), Variant::fromInteger(n)});
    return n;
}

} // namespace

// Both sides of the name comparison are upper-cased, so "gn_dlogf" and "GN_DLOGF" share one
// counter. The column name is not part of the key: two columns of the same table in one company
// also share it.
QString TDtmGnLibre::SentenciaLeerContador(const QString& engineKind)
{
    const QString kind = engineKind.trimmed().toUpper();
    // UPDLOCK makes a second reader wait instead of sharing the row and colliding at the update,
    // and HOLDLOCK keeps the lock until the transaction ends. SQL Server takes these hints after
    // the table name, whereas FOR UPDATE goes at the end of the statement.
    const QString desde = kind == QLatin1String("MSSQL")
                              ? QStringLiteral(" FROM GN_CORMT WITH (UPDLOCK, HOLDLOCK) ")
                              : QStringLiteral(" FROM GN_CORMT ");
    QString sql = QStringLiteral(" SELECT RMT_MAXI ") + desde +
                  QStringLiteral(" WHERE (COD_EMPR = :P_COD_EMPR) AND  (UPPER (NOM_TABL) = UPPER "
                                 "(:P_NOM_TABL)) ");
    if (kind == QLatin1String("PG") || kind == QLatin1String("ORA"))
        sql += QStringLiteral(" FOR UPDATE ");
    return sql;
}

std::int32_t TDtmGnLibre::GenerarRMT(SDatabase* pDataBase, const Variant& pDataIn)
{
    // The key is positional: company, table, column. Elements after the third are ignored.
    if (!pDataIn.isArray() || pDataIn.count() < 3)
        throw EDatabaseError(QStringLiteral(
            "La clave de la secuencia debe tener empresa, nombre de tabla y nombre de columna"));
    const int empresa = pDataIn[0].toInteger();
    const QString tabla = identificador(pDataIn[1], "tabla");
    const QString columna = identificador(pDataIn[2], "columna");
    // The connection is opened before its engine kind is read and before the transaction starts,
    // because both work on this connection.
    if (!pDataBase->Connected())
        pDataBase->Open();
    const bool servidor = pDataBase->EngineKind() != QLatin1String("SQLITE");
    for (int intento = 0;; ++intento) {
        try {
            // tx lives inside the try block, so on an error its destructor has already rolled back
            // when the handler runs. The second attempt therefore starts with a new transaction
            // and reads the counter afresh.
            TransaccionExclusiva tx(pDataBase);
            const std::int32_t n = siguienteNumero(pDataBase, empresa, tabla, columna);
            tx.confirmar();
            return n;
        } catch (const EDatabaseError&) {
            // Only a concurrent first use on a server engine is worth a second try.
            if (!servidor || intento > 0)
                throw;
        }
    }
}

std::int32_t TDtmGnLibre::GenerarRMT(const Variant& pDataIn)
{
    // On a network client the server reads and writes the counter in one transaction of its
    // own (with the row lock of its engine), for the session's companies only.
    if (DBGnLibrePorServidor())
        return generarRMTServidor(pDataIn);
    return GenerarRMT(DBGnLibre, pDataIn);
}

// ---- flags ---------------------------------------------------------------------------------

void TDtmGnLibre::InicBanderas(const QString& pStArchivoBanderas, SDatabase* pDataBase,
                               const QString& pStCodUsua, TDateTime pDtFecProc)
{
    const QString carpeta = QFileInfo(pStArchivoBanderas).absolutePath();
    // The folder comes first: if it cannot be created, the exception leaves the queries and the
    // process state untouched.
    if (!QDir().mkpath(carpeta))
        throw Exception(QStringLiteral("No se pudo crear la carpeta %1").arg(carpeta));
    adjuntarConsultas(pDataBase);
    gQrTemporalB = std::make_unique<SQuery>(DBGnLibre, QStringLiteral("gQrTemporalB"));
    // Program and user are filled in only when still empty, so values set earlier, for instance by
    // a log already started, are kept. The process date is replaced on each call.
    if (gStCodProg.isEmpty())
        gStCodProg = nombreEjecutable();
    if (gStCodUsua.isEmpty())
        gStCodUsua = pStCodUsua;
    gDtFecProc = pDtFecProc;
    // Key that GenerarBandera passes to GenerarRMT. It copies the company code as it is now, so
    // gSmCodigoEmpresa must be set before this call; a later change would not reach the sequence
    // key.
    gDataIB = Variant(VariantArray{Variant::fromSmallInt(gSmCodigoEmpresa),
                                   Variant(QStringLiteral("GN_DLOGF")),
                                   Variant(QStringLiteral("RMT_FLAG"))});
}

void TDtmGnLibre::AbrirArchivoBanderas(const QString& pStArchivoBanderas)
{
    gTxArcBand.Append(pStArchivoBanderas);
    gBoBanderasAbierto = true;
}

QString TDtmGnLibre::SentenciaInsertarBandera()
{
    return QStringLiteral(
        "INSERT INTO GN_DLOGF(ACT_USUA, ACT_HORA, ACT_ESTA,                      COD_EMPR, "
        "RMT_LOGP, COD_USUA, COD_PROG,                      FEC_PROC, RMT_FLAG, TXT_FLAG )      "
        "         VALUES(:PSTACT_USUA, :PDTACT_HORA,                      :PSTACT_ESTA, "
        ":PSMCOD_EMPR,                      :PINRMT_LOGP,                                    "
        ":PSTCOD_USUA, :PSTCOD_PROG,                      :PDTFEC_PROC, :PINRMT_FLAG,          "
        "            :PSTTXT_FLAG ) ");
}

void TDtmGnLibre::GenerarBandera(const QString& pStMenBand)
{
    gTxArcBand.WriteLine(pStMenBand);
    if (!gQrTemporalB)
        throw EDatabaseError(QStringLiteral("Las banderas del proceso no han sido iniciadas"));
    SQuery* q = gQrTemporalB.get();
    q->SetSQLText(SentenciaInsertarBandera());
    q->Prepare();
    auto asignar = [q](const char* nombre, const Variant& valor) {
        q->ParamByName(QString::fromLatin1(nombre))->SetValue(valor);
    };
    asignar("PSTACT_USUA", Variant(gStCodUsua));
    asignar("PDTACT_HORA", Variant::fromDate(Now()));
    asignar("PSTACT_ESTA", Variant(QStringLiteral("A")));
    asignar("PSMCOD_EMPR", Variant::fromSmallInt(gSmCodigoEmpresa));
    asignar("PINRMT_LOGP", Variant::fromInteger(gInRmtLogP));
    asignar("PSTCOD_USUA", Variant(gStCodUsua));
    asignar("PSTCOD_PROG", Variant(gStCodProg));
    asignar("PDTFEC_PROC", Variant::fromDate(gDtFecProc));
    asignar("PINRMT_FLAG", Variant::fromInteger(GenerarRMT(gDataIB)));
    asignar("PSTTXT_FLAG", Variant(pStMenBand));
    ejecutar(q);
}

void TDtmGnLibre::CerrarBanderas(TDateTime pDtHorInic, TDateTime pDtHorFina)
{
    Q_UNUSED(pDtHorInic);
    Q_UNUSED(pDtHorFina);
    // The test lets this be called when the file was not opened or is already closed.
    if (gTxArcBand.IsOpen())
        gTxArcBand.Close();
    gBoBanderasAbierto = false;
    // Dropping the query returns the flags to the uninitialised state: GenerarBandera raises its
    // error until InicBanderas runs again.
    gQrTemporalB.reset();
}

// ---- work files ----------------------------------------------------------------------------

QString TDtmGnLibre::GenerarSecuenciaArchivo(const QString& pStFileName, bool pBoUseExist)
{
    // The folder is split off first so that a dot in a folder name is not taken for the extension.
    // Without a slash lastIndexOf gives -1, the folder becomes empty and the whole text is the
    // name. Only "/" counts as separator.
    const int barra = pStFileName.lastIndexOf(QLatin1Char('/'));
    const QString carpeta = pStFileName.left(barra + 1);
    const QString nombre = pStFileName.mid(barra + 1);
    const int punto = nombre.lastIndexOf(QLatin1Char('.'));
    const QString base = punto < 0 ? nombre : nombre.left(punto);
    const QString extension = punto < 0 ? QString() : nombre.mid(punto);
    // For "tmp/datos.txt", 7 gives "tmp/datos_007.txt" and 1000 gives "tmp/datos_1000.txt": three
    // digits is a minimum width, not a limit.
    auto candidato = [&](int n) {
        return carpeta + base + QLatin1Char('_') +
               QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')) + extension;
    };
    // The counter is a 16-bit number: past its last value no name is left.
    for (int n = 1; n <= 32767; ++n) {
        const QString c = candidato(n);
        if (!QFileInfo::exists(c))
            return c;
        // Reached when the name exists. Say _001 is in use, _002 exists but is idle and _003 is
        // missing: with pBoUseExist the result is _002, without it _003. The file is neither
        // created nor reserved here.
        if (pBoUseExist && !ArchivoenUso(c))
            return c;
    }
    throw Exception(QStringLiteral("No queda un número libre para el archivo %1").arg(pStFileName));
}

void TDtmGnLibre::GenerarSecuenciaArchivo(const QString& pStFileName, const QString& pStFileExt,
                                          QString& pStArchivoError)
{
    // Shuffling the numbers 0 to 99 gives a random order without repeats, so the search ends after
    // 100 names at the latest, which drawing at random each time would not ensure.
    std::array<int, 100> numeros;
    std::iota(numeros.begin(), numeros.end(), 0);
    std::mt19937 azar(std::uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::shuffle(numeros.begin(), numeros.end(), azar);
    for (const int n : numeros) {
        // Number 7 with extension "txt" adds "007.txt" to pStFileName. The extension is passed
        // without its dot, and no separator is put before the digits.
        const QString c = pStFileName + QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')) +
                          QLatin1Char('.') + pStFileExt;
        const QFileInfo info(c);
        // An existing folder of that name is passed over by isFile. An existing file may be
        // chosen, so the caller must expect one with content. pStArchivoError is left unchanged
        // when no name is found.
        if (!info.exists() || (info.isFile() && info.isWritable() && !ArchivoenUso(c))) {
            pStArchivoError = c;
            return;
        }
    }
    throw Exception(QStringLiteral("No hay un nombre libre para el archivo %1: los 100 nombres "
                                   "posibles existen y están en uso")
                        .arg(pStFileName + QStringLiteral("###.") + pStFileExt));
}

bool TDtmGnLibre::ArchivoenUso(const QString& pStFileName)
{
    return FileInUse(pStFileName);
}
