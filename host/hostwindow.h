// The host menu's window: leaves the one-time hand-off for the module (through ZOpParams and the
// registry value CusVerK), loads the module by name, hands it the session through ZOpLoadDll,
// embeds the window it returns in its frame, forwards every resize through CambiarTamano, and
// unloads the module with ZOpUnLoadDll when the user closes the window or the module closes
// its own form.
#pragma once

#include "platform/os/library.h"
#include "session/sessionprofile.h"

#include <QMainWindow>
#include <QPointer>

class QLabel;

class HostWindow final : public QMainWindow
{
    Q_OBJECT

public:
    explicit HostWindow(QWidget* parent = nullptr);
    ~HostWindow() override;

    // Opens a module ("ZNmRiret.dll"); false with *error set when it cannot be loaded.
    bool openModule(const QString& moduleName, const SessionProfile& session, QString* error);
    // Opens again the last module with the last session (the "Programas" menu).
    bool reopenModule(QString* error);
    void unloadModule();
    bool moduleLoaded() const { return loaded_; }
    QWidget* moduleWindow() const { return moduleWindow_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void forwardSize();
    void showTitle();

    QWidget* frame_ = nullptr;
    QLabel* idle_ = nullptr;
    TLibrary module_;
    QPointer<QWidget> moduleWindow_;
    bool loaded_ = false;
    QString moduleName_;
    SessionProfile session_;
};
