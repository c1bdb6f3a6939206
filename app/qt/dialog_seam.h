#pragma once
// A process-wide hook through which tests answer this front end's dialogs and message boxes
// instead of a person. When a hook is installed, every dialog is handed to it right after it is
// shown (on the next turn of the dialog's own event loop); the hook fills fields and presses a
// button, directly or through QTest. Without a hook nothing changes.
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <utility>

namespace sc::qt {

class DialogSeam {
  public:
    using Hook = std::function<void(QWidget* dialog)>;

    static void Install(Hook hook) { Slot() = std::move(hook); }
    static void Remove() { Slot() = nullptr; }
    static bool Installed() { return static_cast<bool>(Slot()); }

    // Hands `dialog` to the hook once the event loop runs again, if the dialog still exists.
    static void Offer(QWidget* dialog) {
        if (!Installed() || dialog == nullptr) return;
        QPointer<QWidget> guard(dialog);
        QTimer::singleShot(0, dialog, [guard] {
            if (!guard || !Installed()) return;
            // A copy: the hook may replace or remove itself.
            const Hook hook = Slot();
            hook(guard.data());
        });
    }

  private:
    static Hook& Slot() {
        static Hook hook;
        return hook;
    }
};

// Installs a hook for one scope and removes it at the end.
class ScopedDialogSeam {
  public:
    explicit ScopedDialogSeam(DialogSeam::Hook hook) { DialogSeam::Install(std::move(hook)); }
    ~ScopedDialogSeam() { DialogSeam::Remove(); }
    ScopedDialogSeam(const ScopedDialogSeam&) = delete;
    ScopedDialogSeam& operator=(const ScopedDialogSeam&) = delete;
};

}  // namespace sc::qt
