// The selection component of the report forms: the "&Selección" button that opens the
// query-by-example dialog over the form's dataset. It keeps what the form hands it: whether the
// user has full access (Inicializar), the session's date format, the current company, an extra
// condition added to every selection, and whether field names are taken in upper case.
#pragma once

#include <QPushButton>

#include <functional>

class TZSDBQbe : public QPushButton
{
    Q_OBJECT

public:
    explicit TZSDBQbe(QWidget* parent = nullptr);

    // Prepares the component for a session; accesoTotal shows the audit fields in the dialog.
    void Inicializar(bool accesoTotal);
    bool Inicializado() const { return inicializado_; }
    bool AccesoTotal() const { return accesoTotal_; }

    const QString& FormatoFecha() const { return formatoFecha_; }
    void SetFormatoFecha(const QString& f) { formatoFecha_ = f; }
    const QString& Empresa() const { return empresa_; }
    void SetEmpresa(const QString& e) { empresa_ = e; }
    const QString& CondicionExtra() const { return condicionExtra_; }
    void SetCondicionExtra(const QString& c) { condicionExtra_ = c; }
    bool Mayusculas() const { return mayusculas_; }
    void SetMayusculas(bool m) { mayusculas_ = m; }
    // Drawn flat or as a raised button.
    void SetPlano(bool flat) { setFlat(flat); }

    // Opens the selection (a click does the same).
    void Ejecutar();
    // Runs the selection: the form's set-up handler and the dialog are attached here.
    std::function<void()> OnEjecutar;

private:
    bool inicializado_ = false;
    bool accesoTotal_ = false;
    QString formatoFecha_;
    QString empresa_;
    QString condicionExtra_;
    bool mayusculas_ = false;
};
