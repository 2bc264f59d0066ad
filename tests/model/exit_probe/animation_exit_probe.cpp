// A program whose animation players are still held at exit by objects of a
// pool first used before the players' own, as the world's entities hold them
// when the client ends: the players' pool is torn down first, then the
// holders' pool destroys its objects and drops their players. It prints one
// line when its last exit-time destructor has run; anim_exit_test runs it.
#include <unistd.h>

#include <cstring>

#include "core/memory/shared_block.h"
#include "model/anim/animation_player_pool.h"
#include "model/anim/animation_state_pool.h"

namespace {

// Two of each: a slot past the slab's first is never a block of the heap's own.
struct Holder {
    kel::AnimationPlayerPool::Holder players[2];
    kel::AnimationStatePool::Holder states[2];
};
using HolderPool = kel::SharedObjectPool<Holder, 4, struct HolderPoolTag>;

struct Finished {
    ~Finished() {
        const char line[] = "exit finished\n";
        if (::write(1, line, std::strlen(line)) < 0) _exit(3);
    }
};

// Registered before any pool, so dropped after every pool's teardown.
Finished gFinished;
kel::SharedRef<Holder> gHeld;

}  // namespace

int main() {
    // The holders' pool is used first, so it is torn down last.
    gHeld = kel::MakePooledShared<HolderPool>();
    for (int i = 0; i < 2; ++i) {
        gHeld->players[i] = kel::AnimationPlayerPool::Acquire();
        gHeld->states[i] = kel::AnimationStatePool::Acquire();
    }
    // A second holder lets go of its player before exit: the usual path.
    {
        kel::SharedRef<Holder> brief = kel::MakePooledShared<HolderPool>();
        brief->players[0] = kel::AnimationPlayerPool::Acquire();
    }
    return 0;
}
