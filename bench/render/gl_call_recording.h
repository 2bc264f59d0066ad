// Every GL call the client makes between Start and Stop, recorded with copies
// of the memory it passed (arrays, uniform values, the bytes written into a
// mapped buffer) and replayable bare, in the same order. The client reaches GL
// three ways, and all three are wrapped: the device layer's table, GLEW's
// entry pointers and the GL 1.1 exports (interposed in this program). An
// entry whose effect a replay cannot repeat (an object made, memory of no
// known size) is counted as unreplayable, so a figure never rests on a replay
// that silently left work out. Main thread only, as GL is.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kel {

class GlCallRecording {
public:
    void Start();
    void Stop();
    // The recorded calls once more, with the recorded arguments.
    void Replay() const;

    size_t Calls() const { return calls_.size(); }
    // Calls recorded per entry name.
    const std::map<std::string, int>& Census() const { return census_; }
    // Entries called that the replay leaves out, with their counts.
    const std::map<std::string, int>& Unreplayable() const { return unreplayable_; }

    // Used by the wrappers.
    void Add(const char* name, std::function<void()> call);
    void AddUnreplayable(const char* name);

private:
    std::vector<std::function<void()>> calls_;
    std::map<std::string, int> census_, unreplayable_;
    // Entry pointers wrapped, with the values to put back.
    std::vector<std::pair<void**, void*>> saved_;
};

}  // namespace kel
