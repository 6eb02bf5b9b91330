// The real zentar-appserver for the tests: started in the foreground over an installation
// folder, its port read from its log, stopped with SIGTERM, frozen with SIGSTOP or killed with
// SIGKILL. Also what the network server's tests share: a free loopback port, the message of an
// error, the login request the base form sends, the parameters of a provider, a client installation
// holding only the server's address and trust file, and the batch command run on an installation.
#pragma once

#include "platform/core/exceptions.h"
#include "platform/core/tdatetime.h"
#include "platform/core/variant.h"
#include "platform/data/field.h"
#include "platform/remote/programlogin.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QTcpServer>
#include <QThread>

#include <csignal>
#include <functional>

inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

inline QString messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

// ProgramLogin's request as the base form sends it for the listing on company 1.
inline VariantArray LoginRequestFor(const char* user, const QString& password,
                                    const char* claimedAddress)
{
    VariantArray request(LoginRequest::kItems, Variant(QString()));
    request[LoginRequest::Usuario] = Variant(user);
    request[LoginRequest::Credencial] = Variant(password);
    request[LoginRequest::TipoUsuario] = Variant("C");
    request[LoginRequest::Empresa] = Variant::fromInteger(1);
    request[LoginRequest::Programa] = Variant("ZNmRiret");
    request[LoginRequest::IpLocal] = Variant(claimedAddress);
    request[LoginRequest::Protocolo] = Variant("DCOM");
    return request;
}

// A provider parameter as the client sends it: name, data type, value.
inline Variant param(const char* name, TFieldType type, const Variant& value)
{
    return Variant(VariantArray{Variant(name), Variant::fromInteger(int(type)), value});
}

// The parameters of the standard selection for May 2025 of the company.
inline Variant monthParams(int company)
{
    return Variant(VariantArray{
        param("fecdesde", TFieldType::ftDateTime, Variant::fromDate(EncodeDate(2025, 5, 1))),
        param("fechasta", TFieldType::ftDateTime, Variant::fromDate(EncodeDate(2025, 5, 31))),
        param("codempre", TFieldType::ftSmallint, Variant::fromSmallInt(std::int16_t(company)))});
}

// A clerk's installation in clientHome: the server's certificate as its trust file and a session
// profile naming the server (empty: the embedded server of the installation) and the clerk;
// nothing else. Answers the profile's file.
inline QString WriteClientInstallation(const QString& clientHome, const QString& serverHome,
                                       const QString& server, const char* user,
                                       const char* password)
{
    QDir().mkpath(clientHome + "/Version");
    const QString trust = clientHome + "/Version/zentar-appserver.crt";
    if (clientHome != serverHome && !QFile::exists(trust))
        QFile::copy(serverHome + "/Version/zentar-appserver.crt", trust);
    const QString profile = clientHome + "/Version/perfil-red.ini";
    QFile f(profile);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        f.write(QStringLiteral("[SESION]\nServidor=%1\nProtocolo=DCOM\nUsuario=%2\nCredencial=%3\n"
                               "EmpresaTipo=1C\n")
                    .arg(server, QString::fromUtf8(user), QString::fromUtf8(password))
                    .toUtf8());
    }
    return profile;
}

struct BatchRun
{
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// znmriret-batch on the installation home, as a clerk runs it.
inline BatchRun RunBatch(const QString& home, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZENTAR_HOME"), home);
    env.remove(QStringLiteral("DISPLAY"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZENTAR_BATCH_BIN), args);
    if (!p.waitForFinished(120000))
        p.kill();
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

class ServerProcess
{
public:
    explicit ServerProcess(const QString& home) : home_(home) {}
    ~ServerProcess() { kill(); }

    // The port it listens on, 0 when it did not start (its log says why).
    quint16 start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZENTAR_HOME"), home_);
        process_.setProcessEnvironment(env);
        process_.setReadChannel(QProcess::StandardError);
        process_.setProgram(QStringLiteral(ZENTAR_APPSERVER_BIN));
        process_.setArguments({QStringLiteral("--foreground")});
        process_.start();
        if (!process_.waitForStarted(5000))
            return 0;
        static const QRegularExpression listening("escuchando en [^ ]+:(\\d+)");
        for (int i = 0; i < 100; ++i) {
            process_.waitForReadyRead(100);
            log_ += QString::fromUtf8(process_.readAllStandardError());
            const QRegularExpressionMatch m = listening.match(log_);
            if (m.hasMatch())
                return quint16(m.captured(1).toUInt());
            if (process_.state() == QProcess::NotRunning)
                return 0;
        }
        return 0;
    }

    // SIGTERM; the exit code, or -1 when it did not end within the time.
    int terminate(int ms = 10000)
    {
        if (process_.state() == QProcess::NotRunning)
            return process_.exitCode();
        ::kill(pid_t(process_.processId()), SIGTERM);
        if (!process_.waitForFinished(ms))
            return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

    // Stops it without ending it (SIGSTOP) and waits until it is stopped: what it is sent from
    // then on waits unanswered.
    void freeze()
    {
        const pid_t pid = pid_t(process_.processId());
        ::kill(pid, SIGSTOP);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        for (int i = 0; i < 500; ++i) {
            if (!stat.open(QIODevice::ReadOnly))
                return;
            const QByteArray fields = stat.readAll();
            stat.close();
            const qsizetype end = fields.lastIndexOf(')');
            if (end > 0 && fields.mid(end + 2, 1) == "T")
                return;
            QThread::msleep(10);
        }
    }
    qint64 pid() const { return process_.processId(); }

    // Whether the log holds the text, waiting for lines still on their way up to ms.
    bool logged(const QString& text, int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (!log_.contains(text) && process_.state() != QProcess::NotRunning &&
               t.elapsed() < ms) {
            process_.waitForReadyRead(100);
            log_ += QString::fromUtf8(process_.readAllStandardError());
        }
        log_ += QString::fromUtf8(process_.readAllStandardError());
        return log_.contains(text);
    }

    void kill()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // Everything logged so far (waits briefly for lines still on their way).
    QString log()
    {
        if (process_.state() != QProcess::NotRunning)
            process_.waitForReadyRead(300);
        log_ += QString::fromUtf8(process_.readAllStandardError());
        return log_;
    }

private:
    QString home_;
    QProcess process_;
    QString log_;
};
