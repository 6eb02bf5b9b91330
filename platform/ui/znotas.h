// The notes button: notes that users leave on a form, kept on the application server per form
// name. The button asks its store whether notes exist (ExistenNotas) and, when clicked, shows a
// dialog to read them and add one. The store is reached through the connection the form hands it
// as Servidor; the button itself knows no server.
#pragma once

#include <QStringList>
#include <QToolButton>

#include <functional>

// What the notes button needs from the application server.
class NotesStore
{
public:
    virtual ~NotesStore() = default;
    // The notes of a form, oldest first, each "user date: text".
    virtual QStringList Leer(const QString& forma) = 0;
    // Whether the form has notes; stores that can answer it without reading them override it.
    virtual bool Existen(const QString& forma) { return !Leer(forma).isEmpty(); }
    virtual void Agregar(const QString& forma, const QString& usuario, const QString& texto) = 0;
};

class TZNotas final : public QToolButton
{
    Q_OBJECT

public:
    explicit TZNotas(QWidget* parent = nullptr);

    NotesStore* Servidor() const { return servidor_; }
    void SetServidor(NotesStore* store) { servidor_ = store; }
    const QString& TituloForma() const { return tituloForma_; }
    void SetTituloForma(const QString& t) { tituloForma_ = t; }
    const QString& Forma() const { return forma_; }
    void SetForma(const QString& f) { forma_ = f; }
    const QString& Usuario() const { return usuario_; }
    void SetUsuario(const QString& u) { usuario_ = u; }

    // True when the store holds notes for the form; false without a store or when it fails.
    bool ExistenNotas() const;
    // Shows the notes dialog (through the dialog service); a note written there is added.
    void MostrarNotas();

    // Runs after the notes dialog closed (the form updates the glyph there).
    std::function<void()> OnClick;
    // Runs a click's work (dialog, store calls, OnClick) so that an error of the store is shown
    // by the form's error display instead of leaving the click handler; without it, an error
    // of the store is dropped.
    std::function<void(const std::function<void()>& work)> Proteger;

private:
    NotesStore* servidor_ = nullptr;
    QString tituloForma_;
    QString forma_;
    QString usuario_;
};
