// ErrorGuard: the one path by which an error raised in a user-interface handler (a button, a
// menu entry or its shortcut, a dialog's control, a timer) reaches the program's error display
// instead of the Qt event loop. Handlers are connected through Connect and timers started
// through SingleShot; Run guards any other piece of work. GuardedApplication catches what
// escapes every guard.
//
// The program installs its display with SetHandler (the base report form installs its error
// display); without one, an error is shown as a plain error message through the dialog service.
#pragma once

#include <QObject>
#include <QTimer>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

class ErrorGuard
{
public:
    using Handler = std::function<void(std::exception_ptr error)>;

    // The display of errors; an empty handler restores the plain message.
    static void SetHandler(Handler handler);

    // Runs work; an error it raises goes to the display. Never raises; false when work raised.
    static bool Run(const std::function<void()>& work) noexcept;

    // Hands an error caught elsewhere to the display. Never raises.
    static void Report(std::exception_ptr error) noexcept;

    // QObject::connect with the slot run through Run. A slot may take the signal's arguments or
    // none of them.
    template <typename Sender, typename Signal, typename Slot>
    static QMetaObject::Connection Connect(const Sender* sender, Signal signal,
                                           const QObject* context, Slot slot)
    {
        return QObject::connect(sender, signal, context, [slot = std::move(slot)](auto... args) {
            Run([&] { Invoke(slot, args...); });
        });
    }

    // QTimer::singleShot with the work run through Run.
    static void SingleShot(int msec, const QObject* context, std::function<void()> work)
    {
        QTimer::singleShot(msec, context, [work = std::move(work)] { Run(work); });
    }

private:
    // The slot with the signal's arguments when it takes them, else with none. A function of its
    // own because clang 14 compiles both branches of an `if constexpr` that tests the pack of an
    // enclosing generic lambda.
    template <typename Slot, typename... Args> static void Invoke(const Slot& slot, Args&... args)
    {
        if constexpr (std::is_invocable_v<const Slot&, Args&...>)
            slot(args...);
        else
            slot();
    }
};
