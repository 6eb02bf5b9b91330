// A small application server of this process for the connection and remote-dataset tests: two
// methods with outputs, an error method, and a few providers over fixed rows. It reads requests
// and writes responses through the wire form, as a real server does, and counts what it serves.
#pragma once

#include "platform/core/exceptions.h"
#include "platform/remote/endpoint.h"
#include "platform/remote/resultset.h"
#include "platform/remote/wire.h"

#include <QString>

#include <memory>

// Answers requests held in memory: handle() decodes the bytes, reads the verb, sends a "Call" to
// call() or an "Open" to open(), and encodes what comes back as a success or a failure. install()
// registers one factory under two keys, and each endpoint it makes shares a single counters object
// with the test. An Exception raised while a request is served becomes a failure response instead
// of leaving handle(). Apart from the counters an endpoint keeps nothing between requests, so the
// order of calls does not change an answer.
struct TestServerStats
{
    int sessions = 0;     // endpoints created
    int liveSessions = 0; // endpoints not yet destroyed
    // Counted before decoding, so requests that end in a failure response are included.
    int requests = 0;
    // Counted before the provider name is looked up, so an open of an unknown provider counts too.
    int opens = 0;
    // The last request that could be decoded; bytes that fail to decode leave the earlier one
    // here.
    Variant lastRequest;
};

class TestServer final : public ServerEndpoint
{
public:
    explicit TestServer(std::shared_ptr<TestServerStats> stats) : stats_(std::move(stats))
    {
        // sessions only grows, while liveSessions is taken back by the destructor: after two
        // endpoints are created and one destroyed they read 2 and 1.
        ++stats_->sessions;
        ++stats_->liveSessions;
    }
    ~TestServer() override { --stats_->liveSessions; }

    // Registers a factory under the class identifier and the server name; returns the counters.
    static std::shared_ptr<TestServerStats> install(const QString& classId, const QString& name)
    {
        // The factory captures this pointer by value, so the counters stay alive for the registry
        // and the endpoints even if the test drops its copy.
        auto stats = std::make_shared<TestServerStats>();
        auto factory = [stats] { return std::make_unique<TestServer>(stats); };
        InProcessServers::registerFactory(classId, factory);
        // The same factory goes under both keys, so sessions opened through either one add to the
        // same counters.
        InProcessServers::registerFactory(name, factory);
        return stats;
    }

    QByteArray handle(const QByteArray& bytes) override
    {
        ++stats_->requests;
        try {
            const Variant request = DeserializeVariant(bytes);
            stats_->lastRequest = request;
            // Element 0 is the verb. A "Call" carries the method and its argument array; an "Open"
            // carries the provider in element 1 and the parameters in element 3, and element 2 is
            // not read here.
            const QString verb = request[0].toString();
            if (verb == QLatin1String("Call"))
                return ok(call(request[1].toString(), request[2].items()));
            if (verb == QLatin1String("Open")) {
                ++stats_->opens;
                return ok(Variant::fromBinary(open(request[1].toString(), request[3])));
            }
            return fail(QStringLiteral("Petición desconocida"));
        } catch (const Exception& e) {
            // The kind travels with the message so that the client can tell one class of error
            // from another.
            return fail(e.Message(), e.kind());
        }
    }

private:
    // A success is the pair [true, payload]; the leading flag tells the reader how to take the
    // rest.
    static QByteArray ok(const Variant& payload)
    {
        return SerializeVariant(Variant(VariantArray{Variant(true), payload}));
    }
    static QByteArray fail(const QString& message, Exception::Kind kind = Exception::Kind::Other)
    {
        VariantArray r{Variant(false), Variant(message)};
        // The third element is written only for a specific kind: [false, message] means Other,
        // [false, message, kind] something narrower.
        if (kind != Exception::Kind::Other)
            r.push_back(Variant::fromInteger(int(kind)));
        return SerializeVariant(Variant(r));
    }

    // Works on its own argument array: output parameters are written into their slots, and the
    // whole array goes back beside the result. A method that sets no result returns the default
    // Variant.
    Variant call(const QString& method, VariantArray args)
    {
        Variant result;
        if (method == QLatin1String("ProgramLogin")) {
            // ProgramLogin(request, out result, out error): 1 fails, 3 logs in.
            const Variant& req = args.at(0);
            // The count is tested first, so element 1 is read only from a request of exactly eight
            // elements. None of the other elements is compared.
            if (req.count() == 8 && req[1].toString() == QLatin1String("ADMIN")) {
                // All sixteen slots start as empty strings; only 0, 4, 6, 14 and 15 get another
                // value, so a reader finds a string in the rest.
                VariantArray out(16, Variant(QString()));
                out[0] = Variant(QStringLiteral("PG"));
                out[4] = Variant(false);
                out[6] = Variant(true);
                out[14] = Variant::fromSmallInt(4);
                out[15] = Variant(false);
                args[1] = Variant(out);
                args[2] = Variant(QString());
                result = Variant::fromInteger(3);
            } else {
                // A refused login is a normal response, not an exception: the output is left
                // empty, the text goes in the error argument and the result is 1.
                args[1] = Variant();
                args[2] = Variant::fromOleStr(QStringLiteral("Usuario o clave no válidos"));
                result = Variant::fromInteger(1);
            }
        } else if (method == QLatin1String("Set_Appserver")) {
            // Set_Appserver(protocol, server): recorded only.
        } else if (method == QLatin1String("Echo")) {
            // Echo(value, out copy): the result is the kind code the server saw.
            args.at(1) = args.at(0);
            // Taken from the input slot, so it shows the kind after the trip to the server, before
            // the copy travels back.
            result = Variant::fromInteger(int(args.at(0).type()));
        } else if (method == QLatin1String("Falla")) {
            throw Exception(QStringLiteral("Error del servidor: la operación\rno se pudo hacer"));
        } else {
            throw Exception(QStringLiteral("El método '%1' no existe").arg(method));
        }
        return Variant(VariantArray{result, Variant(args)});
    }

    // Each parameter is an array with its name at 0 and its value at 2. Case is ignored, so
    // "cod_empr" finds "COD_EMPR", and the first match wins.
    static Variant paramValue(const Variant& params, const QString& name)
    {
        for (const Variant& p : params.items())
            if (p[0].toString().compare(name, Qt::CaseInsensitive) == 0)
                return p[2];
        throw EDatabaseError(QStringLiteral("Falta el parámetro '%1'").arg(name));
    }

    // Each provider declares its columns first, as name, type and size, and then adds cells in
    // that same order; finish() gives the bytes of the result set.
    static QByteArray open(const QString& provider, const Variant& params)
    {
        if (provider == QLatin1String("DtsPBiEmple")) {
            // Upper-case names on the server, an extra column the datasets do not declare.
            ResultSetWriter w({{QStringLiteral("COD_EMPR"), VarType::SmallInt, 0},
                               {QStringLiteral("COD_EMPL"), VarType::Double, 0},
                               {QStringLiteral("NOM_EMPL"), VarType::String, 25},
                               {QStringLiteral("APE_EMPL"), VarType::String, 25},
                               {QStringLiteral("FEC_NACI"), VarType::Date, 0},
                               {QStringLiteral("PAI_RESI"), VarType::Integer, 0},
                               {QStringLiteral("EXTRA"), VarType::String, 3}});
            // Company 1 gives ANA and LUIS, company 2 gives MARÍA, and any other number gives the
            // columns with no rows.
            const int company = paramValue(params, QStringLiteral("cod_empr")).toInteger();
            struct Row
            {
                int empr;
                double empl;
                const char* nom;
                const char* ape;
                double naci;
                int pais; // -1: null
            };
            static const Row rows[] = {{1, 1001, "ANA", "PÉREZ", 30000, 169},
                                       {1, 1002, "LUIS", "GÓMEZ", 31000.5, -1},
                                       {2, 2001, "MARÍA", "ÑÚÑEZ", 32000, 58}};
            for (const Row& r : rows) {
                if (r.empr != company)
                    continue;
                // LUIS covers two cases at once: his -1 is sent as a null, and his date 31000.5
                // has a half-day fraction although the column is a date.
                w.addRow({Variant::fromSmallInt(std::int16_t(r.empr)), Variant(r.empl),
                          Variant::fromAnsiString(QString::fromUtf8(r.nom)),
                          Variant::fromAnsiString(QString::fromUtf8(r.ape)),
                          Variant::fromDate(TDateTime(r.naci)),
                          r.pais < 0 ? Variant::Null() : Variant::fromInteger(r.pais),
                          Variant(QStringLiteral("x"))});
            }
            return w.finish();
        }
        if (provider == QLatin1String("DtsPTextos")) {
            // Numbers sent as texts; the second row's is not a number.
            ResultSetWriter w({{QStringLiteral("cod_pais"), VarType::UString, 0},
                               {QStringLiteral("nom_pais"), VarType::UString, 0}});
            w.addRow({Variant(QStringLiteral("169")), Variant(QStringLiteral("COLOMBIA"))});
            w.addRow({Variant(QStringLiteral("abc")), Variant(QStringLiteral("NINGUNO"))});
            return w.finish();
        }
        if (provider == QLatin1String("DtsPTipos")) {
            // One row of several kinds, for the conversions into declared fields.
            ResultSetWriter w({{QStringLiteral("entero"), VarType::Integer, 0},
                               {QStringLiteral("grande"), VarType::Integer, 0},
                               {QStringLiteral("texto"), VarType::UString, 0},
                               {QStringLiteral("numtexto"), VarType::UString, 0},
                               {QStringLiteral("logico"), VarType::Boolean, 0},
                               {QStringLiteral("fecha"), VarType::Date, 0},
                               {QStringLiteral("real"), VarType::Double, 0},
                               {QStringLiteral("binario"), VarType::Binary, 0}});
            // 70000 does not fit in 16 bits while 169 does. The binary value is given its length
            // of 3 because it ends in a zero byte, where a plain C string would stop at 2.
            w.addRow({Variant::fromInteger(169), Variant::fromInteger(70000),
                      Variant(QStringLiteral("abc")), Variant(QStringLiteral("42")), Variant(true),
                      Variant::fromDate(TDateTime(45000.5)), Variant(2.75),
                      Variant::fromBinary(QByteArray("BM\0", 3))});
            return w.finish();
        }
        if (provider == QLatin1String("DtsPNombres")) {
            // Texts as the server writes them from the database's UTF-8 bytes, and as Variants.
            ResultSetWriter w({{QStringLiteral("nombre"), VarType::UString, 5},
                               {QStringLiteral("codigo"), VarType::UString, 0}});
            for (const char* t : {"ANA", "Peña", "ñandú café 😀", "😀", "", "ABCDEFGHIJ"}) {
                w.beginRow();
                // The same text goes in by two routes, as raw UTF-8 with its length in bytes and
                // as a Variant, so the columns can be compared. "Peña" is 4 characters but 5
                // bytes, and "ABCDEFGHIJ" is longer than the declared size of 5.
                w.addText(t, qsizetype(qstrlen(t)));
                w.addCell(Variant(QString::fromUtf8(t)));
            }
            // Cells fill the columns from the left, so the null lands in nombre and "42" in
            // codigo.
            w.beginRow();
            w.addNull();
            w.addText("42", 2);
            return w.finish();
        }
        if (provider == QLatin1String("DtsPDoble")) {
            // Two columns of the same name but for case: no dataset can make fields of them.
            ResultSetWriter w({{QStringLiteral("cod_pais"), VarType::SmallInt, 0},
                               {QStringLiteral("COD_PAIS"), VarType::SmallInt, 0}});
            return w.finish();
        }
        throw EDatabaseError(QStringLiteral("El proveedor '%1' no existe").arg(provider));
    }

    std::shared_ptr<TestServerStats> stats_;
};
