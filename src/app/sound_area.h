// Sound: the audio system and the audio name list. New sound objects (the
// mixer's sound banks, music, the login music) are made and dropped here.
#pragma once

#include <memory>

namespace kel {

class AudioNameList;
class AudioSystem;
class MyrApp;
class ObjectLedger;

// Main thread only.
class SoundArea {
public:
    SoundArea(MyrApp& app, ObjectLedger& objects);
    SoundArea(const SoundArea&) = delete;
    SoundArea& operator=(const SoundArea&) = delete;
    ~SoundArea();

    // A second start-up keeps the audio system it has.
    void Create();
    void DeleteNames();
    void DeleteSystem();

    std::unique_ptr<AudioSystem> audioSystem;
    std::unique_ptr<AudioNameList> audioNames;

private:
    MyrApp& app_;
    ObjectLedger& objects_;
};

}  // namespace kel
