/*
 * Installs a factory that, on each call, builds a back-end and its emulator window, wires them to
 * each other and returns the back-end, which has been handed the window.
 */
#include "QuillBackend.h"

#include "FQuillWindow.h"
#include "QuillMDeb.h"
#include "UDebugger.h"

#include <QPointer>

void RegisterQuillMBackend(TDebugger& debugger, TQuillMachine* machine)
{
    if (!machine)
        return;
    // Becomes null when the debugger is destroyed, so the stack check then answers false.
    QPointer<TDebugger> owner = &debugger;
    debugger.SetBackendFactory(TQuillMDeb::QuillKind, [owner, machine](const QString& config, TLDebHooks hooks) {
        machine->Require();  // a missing library: a message, and no emulator
        auto backend = std::make_unique<TQuillMDeb>(std::move(hooks), *machine,
                                                    [owner] { return owner && owner->StackCheck(); });
        auto window = std::make_unique<TQuillEmuWindow>(*machine, config);
        // Raw pointers serve the callbacks and show(), because both unique_ptrs are moved from
        // below.
        TQuillMDeb* deb = backend.get();
        window->onClosed = [deb] { deb->FrontEndClosed(); };
        window->Session().isStopped = [deb] { return deb->Stopped(); };
        TQuillEmuWindow* shown = window.get();
        backend->SetFrontEnd(std::move(window));
        backend->Hook();
        shown->show();
        return std::unique_ptr<TLDeb>(std::move(backend));
    });
}
