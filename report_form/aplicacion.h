// The module's application object: its title, its Tag (the current company), its help file, the
// hint and error handlers the report form installs, and the request to terminate. The module
// runs inside its host's Qt application; this object holds what the module keeps of its own.
//
// Terminate() does not end the process: it marks the request and, once control is back in the
// event loop, closes the module's main window. The host watches that window and unloads the
// module when it closes (entry/ documents the contract).
#pragma once

#include <QCursor>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>

class TAplicacion final : public QObject
{
    Q_OBJECT

public:
    static TAplicacion& Instance();

    QString Title;
    int Tag = 0;
    QString HelpFile;
    // The application's cursors by number, beside the standard ones (5: the help cursor).
    QMap<int, QCursor> Cursors;

    const QString& Hint() const { return hint_; }
    void SetHint(const QString& hint);
    std::function<void(const QString& hint)> OnHint;
    // The handler of errors that no code handles; null: shown as a plain error message.
    std::function<void(const std::exception* error)> OnException;

    // Shows an error through OnException (or a plain message when none is installed).
    void HandleException(const std::exception* error);

    QWidget* MainForm() const { return mainForm_; }
    void SetMainForm(QWidget* form) { mainForm_ = form; }

    void Terminate();
    bool Terminated() const { return terminated_; }

    void ProcessMessages();
    // Screen cursor: hourglass or default.
    static void SetCursorEspera();
    static void SetCursorDefault();

    // Back to the state of a new load.
    void Reiniciar();

signals:
    void terminationRequested();

private:
    TAplicacion() = default;
    void cerrarAlTerminar();
    QString hint_;
    QPointer<QWidget> mainForm_;
    bool terminated_ = false;
};

inline TAplicacion& Application()
{
    return TAplicacion::Instance();
}

// Runs work, showing any error it raises through the application's error handler, so that no
// error leaves a Qt event handler or an exported entry. Returns false when work raised.
bool EjecutarProtegido(const std::function<void()>& work);
