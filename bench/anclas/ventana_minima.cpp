// zentar-ancla-ventana: the anchor of the start-up benchmark in bench/side_by_side.sh, not a part
// of the product: a minimal Qt Widgets program that shows one window with one label. At the
// window's first complete paint it says the moment on the standard error as zentar-menu does
// with ZENTAR_MEDIR_ARRANQUE ("primera pintura N us cpu N us") and ends.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

class AlPintar final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        const bool r = QObject::eventFilter(o, e);
        if (e->type() == QEvent::Paint && !hecho_) {
            hecho_ = true;
            // After the paint has been handled, as the menu reports it.
            QTimer::singleShot(0, [] {
                timespec wall{}, cpu{};
                clock_gettime(CLOCK_REALTIME, &wall);
                clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
                std::fprintf(stderr, "zentar-ancla-ventana: primera pintura %lld us cpu %lld us\n",
                             static_cast<long long>(wall.tv_sec) * 1000000 + wall.tv_nsec / 1000,
                             static_cast<long long>(cpu.tv_sec) * 1000000 + cpu.tv_nsec / 1000);
                QApplication::quit();
            });
        }
        return r;
    }

private:
    bool hecho_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel ventana(QStringLiteral("Nómina - Listado de Ingresos y Retiros"));
    ventana.resize(800, 600);
    AlPintar alPintar;
    ventana.installEventFilter(&alPintar);
    ventana.show();
    return app.exec();
}
