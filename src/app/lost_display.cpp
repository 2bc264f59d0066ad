// The lost display's end. libX11 is found among the loaded libraries rather
// than linked: SDL opens it itself, and a process without X has nothing to
// watch. Its header stays out too, its macros would leak into this unit's
// neighbours.
#include "app/lost_display.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "audio/audio_device.h"

struct _XDisplay;

namespace kel {

namespace {

using IoErrorHandler = int (*)(_XDisplay*);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);

int OnLostDisplay(_XDisplay*) {
    // SDL's thread calls back into buffers that an exit would free.
    SdlAudioDevice::CloseOpenDevices();
    const char* display = std::getenv("DISPLAY");
    std::fprintf(
        stderr,
        "myrclient: the connection to the X display \"%s\" was lost; start the client again once the "
        "display is back\n",
        display != nullptr ? display : "");
    std::fflush(stderr);
    // Nothing else may run: the main thread is inside Xlib, and the other
    // threads would meet the static destructors.
    _exit(1);
}

}  // namespace

void EndOnLostDisplay() {
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (x11 == nullptr) return;
    auto set = reinterpret_cast<SetIoErrorHandler>(dlsym(x11, "XSetIOErrorHandler"));
    if (set != nullptr) set(OnLostDisplay);
    // The library stays loaded: SDL holds it as well.
    dlclose(x11);
}

}  // namespace kel
