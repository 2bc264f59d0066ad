// The end of the program when its X display goes away. Xlib calls its I/O
// error handler once the connection is lost and ends the process with exit()
// after it, which runs the static destructors under the worker threads and
// SDL's audio thread; the handler installed here ends the run itself.
#pragma once

namespace kel {

// Installs the handler when the process talks to an X display (libX11 is
// loaded); otherwise does nothing. On a lost display it closes the audio
// devices, writes one line on standard error and ends the process with 1.
void EndOnLostDisplay();

}  // namespace kel
