// Sound's start-up and shut-down steps.
#include "app/sound_area.h"

#include "app/myr_app.h"
#include "app/object_ledger.h"
#include "app/state_listeners.h"
#include "audio/audio_system.h"

namespace kel {

SoundArea::SoundArea(MyrApp& app, ObjectLedger& objects) : app_(app), objects_(objects) {}

SoundArea::~SoundArea() = default;

void SoundArea::Create() {
    if (!audioSystem) objects_.Replace(audioSystem, std::make_unique<AudioSystem>(), "AudioSystem");
    objects_.Replace(audioNames, std::make_unique<AudioNameList>(app_), "AudioNameList", true);
}

void SoundArea::DeleteNames() {
    objects_.Delete(audioNames, "AudioNameList");
}

void SoundArea::DeleteSystem() {
    objects_.Delete(audioSystem, "AudioSystem");
}

}  // namespace kel
