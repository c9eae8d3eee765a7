// Keeps the notification library loaded for the rest of the process once it has started a thread that outlives
// the call that started it (a mail delivery, a program's watchdog), since unloading the library under such a
// thread would pull its code away while it runs, or once it has reached the machine's registry, whose connection
// lives on in the library's own storage. Linked into a program instead of loaded, it changes nothing.
// Safe from any thread.
#pragma once

// Marks the shared object holding this code as never to be unloaded. Idempotent; a failure is ignored, since the
// hosts that load this library keep it until they end anyway.
void pinThisLibrary();
