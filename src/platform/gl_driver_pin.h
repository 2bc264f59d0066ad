// Keeps the GL driver that SDL loaded for a window mapped until the process
// ends. SDL unloads it with the last video user; Mesa's driver keeps blocks
// from its one-time set-up in its own data, which an unloaded driver leaves
// unreachable for the exit's leak check, and a later window would load and
// set it up all over again.
#pragma once

namespace kel {

// Adds a lasting reference to every GL driver already mapped; never loads one.
void KeepGlDriverLoaded();

}  // namespace kel
