// The resource registries: category order, registration order, context events
// reaching the right owners, unregistration, and the per-frame list.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "gl/device/gl_device.h"
#include "gl/resources/gl_resource.h"

namespace kel {
namespace {

// Exercises the two lists a device keeps: the registries that GlResource objects join by category
// as they are constructed, and the per-frame list that PerFrameGlResource objects join. The owners
// here append a short string to one shared log in their callbacks, so comparing the log with a
// list proves both who was called and in what order. The fixture makes a new device before the
// test body runs, and the owners must be built after it because they register without being handed
// a device. A test that looks at two walks clears the log between them.
std::vector<std::string> gHeard;

class Owner : public GlResource {
public:
    Owner(GlResourceCategory category, const char* name) : GlResource(category), name_(name) {}
    void ReleaseGlObjects() override { gHeard.push_back(name_ + ":release"); }
    // Codes other than lost and restored leave both the flag and the log alone, so an unknown code
    // shows up as an empty log.
    void OnContextEvent(int32_t code) override {
        if (code == kGlContextLost) {
            hasGlObjects = false;
            gHeard.push_back(name_ + ":lost");
        } else if (code == kGlContextRestored) {
            hasGlObjects = true;
            gHeard.push_back(name_ + ":restored");
        }
    }
    void OnBackBufferResized(const BackBufferEvent& e) override {
        gHeard.push_back(name_ + ":" + std::to_string(e.width) + "x" + std::to_string(e.height));
    }
    // Starts true, so a lost event has to arrive before a test can see false.
    bool hasGlObjects = true;

private:
    std::string name_;
};

class Ticker : public PerFrameGlResource {
public:
    explicit Ticker(const char* name) : name_(name) {}
    void OnFrame() override { gHeard.push_back(name_); }

private:
    std::string name_;
};

// Joins the log into one line for failure messages; the checks compare the vector itself.
std::string Heard() {
    std::string all;
    for (const std::string& h : gHeard) all += h + " ";
    return all;
}

class GlResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log is a namespace variable and outlives a test, so entries of the test before would
        // otherwise lead the list.
        gHeard.clear();
        device_ = std::make_unique<GlDevice>();
    }
    // Copies the registry's order into a vector, which can be compared with a literal list of
    // pointers.
    std::vector<GlResource*> Order(int category) {
        const auto& order = device_->resourceRegistries[category].order;
        return std::vector<GlResource*>(order.begin(), order.end());
    }
    std::unique_ptr<GlDevice> device_;
};

TEST_F(GlResourceTest, WalksRunByCategoryThenRegistration) {
    // Category 3 registers first and category 0 third. Registration order alone would put "pool"
    // in front; the expected list has it last, with a before b because they share category 1.
    Owner late(3, "pool");
    Owner a(1, "a");
    Owner first(0, "pass");
    Owner b(1, "b");
    Owner scene(2, "scene");
    device_->NotifyBackBufferResized(BackBufferEvent{0, 800, 600});
    EXPECT_EQ(gHeard, (std::vector<std::string>{"pass:800x600", "a:800x600", "b:800x600", "scene:800x600",
                                                "pool:800x600"}))
        << Heard();
    gHeard.clear();
    device_->ReleaseAllGlObjects();
    EXPECT_EQ(gHeard, (std::vector<std::string>{"pass:release", "a:release", "b:release", "scene:release",
                                                "pool:release"}))
        << Heard();
}

TEST_F(GlResourceTest, ContextEventsReachEveryLiveOwner) {
    Owner a(1, "a");
    auto gone = std::make_unique<Owner>(1, "gone");
    Owner c(2, "c");
    // Destroyed between a and c in registration order, so a pointer left behind in category 1
    // would be called by the next walk.
    gone.reset();
    device_->NotifyContextEvent(kGlContextLost);
    EXPECT_EQ(gHeard, (std::vector<std::string>{"a:lost", "c:lost"})) << Heard();
    EXPECT_FALSE(a.hasGlObjects);
    EXPECT_FALSE(c.hasGlObjects);
    gHeard.clear();
    device_->NotifyContextEvent(kGlContextRestored);
    EXPECT_EQ(gHeard, (std::vector<std::string>{"a:restored", "c:restored"})) << Heard();
    EXPECT_TRUE(a.hasGlObjects);
    gHeard.clear();
    device_->NotifyContextEvent(7);  // unknown codes are ignored
    EXPECT_TRUE(gHeard.empty()) << Heard();
}

TEST_F(GlResourceTest, DestructionUnregistersKeepingOrder) {
    auto a = std::make_unique<Owner>(1, "a");
    auto b = std::make_unique<Owner>(1, "b");
    auto c = std::make_unique<Owner>(1, "c");
    EXPECT_TRUE(b->registered);
    GlResource* pa = a.get();
    GlResource* pc = c.get();
    b.reset();
    EXPECT_EQ(Order(1), (std::vector<GlResource*>{pa, pc}));
    // The set and the ordered list hold the same registrations, so b has to leave both: three
    // entries become two in each.
    EXPECT_EQ(device_->resourceRegistries[1].members.Size(), 2u);
    EXPECT_EQ(device_->resourceRegistries[1].members.Find(pa) != nullptr, true);

    // Unregistering an address the set does not hold only clears the flag.
    device_->UnregisterResource(pa);
    // The first call took a out of the list. The second finds nothing to remove and must not take
    // c instead.
    EXPECT_FALSE(a->registered);
    device_->UnregisterResource(pa);
    EXPECT_EQ(Order(1), (std::vector<GlResource*>{pc}));
}

TEST_F(GlResourceTest, ReconstructionAtTheSameAddressKeepsOneEntry) {
    // Raw storage fixes the address, so both constructions register the same pointer. No
    // destructor runs between them, and the registry itself has to notice that the pointer is
    // already there.
    alignas(Owner) unsigned char storage[sizeof(Owner)];
    Owner* first = new (storage) Owner(1, "x");
    // Constructed again over the live object, as a placement reuse does.
    Owner* second = new (storage) Owner(1, "x");
    EXPECT_EQ(first, second);
    EXPECT_EQ(Order(1).size(), 1u);
    EXPECT_EQ(device_->resourceRegistries[1].members.Size(), 1u);
    // Plain bytes have no automatic destructor, so it is called by hand, once. One unregistration
    // must empty the list.
    second->~Owner();
    EXPECT_TRUE(Order(1).empty());
}

TEST_F(GlResourceTest, ResourcesOutlivingTheDeviceSkipUnregistration) {
    auto survivor = std::make_unique<Owner>(1, "s");
    auto ticker = std::make_unique<Ticker>("t");
    // The device goes first here, the reverse of the other tests, so both destructors below run
    // with no registry to leave.
    device_.reset();
    EXPECT_EQ(GlDevice::Get(), nullptr);
    survivor.reset();  // must not touch the freed registry
    ticker.reset();
    SUCCEED();
}

TEST_F(GlResourceTest, PerFrameListAddsOnceAndRemovesByMovingTheLast) {
    auto a = std::make_unique<Ticker>("a");
    Ticker b("b");
    Ticker c("c");
    // The constructor already added b, so this and the null below must leave the count at three.
    device_->AddPerFrameResource(&b);  // already present
    device_->AddPerFrameResource(nullptr);
    EXPECT_EQ(device_->perFrameResources.entries.Size(), 3u);
    device_->RunPerFrameResources();
    EXPECT_EQ(gHeard, (std::vector<std::string>{"a", "b", "c"})) << Heard();
    // Removing slot 0 of {a, b, c} moves the last entry into the gap, giving {c, b}.
    a.reset();
    gHeard.clear();
    device_->RunPerFrameResources();
    EXPECT_EQ(gHeard, (std::vector<std::string>{"c", "b"})) << "last moved to the front: " << Heard();
}

// Grows the list from inside the walk. The null check creates the child once, so later frames keep
// the same one.
class Spawner : public PerFrameGlResource {
public:
    void OnFrame() override {
        ++frames;
        if (!child) child = std::make_unique<Ticker>("child");
    }
    int frames = 0;
    std::unique_ptr<Ticker> child;
};

TEST_F(GlResourceTest, AnEntryAddedDuringTheWalkRunsNextFrame) {
    Spawner spawner;
    device_->RunPerFrameResources();
    EXPECT_EQ(spawner.frames, 1);
    EXPECT_TRUE(gHeard.empty()) << Heard();
    device_->RunPerFrameResources();
    EXPECT_EQ(gHeard, (std::vector<std::string>{"child"})) << Heard();
}

// The benchmark's end changes settings that rebuild the texture atlases,
// whose staged uploads are later entries of the same walk.
class Reaper : public PerFrameGlResource {
public:
    void OnFrame() override {
        gHeard.push_back("reaper");
        // Unregisters an entry the running walk has not reached yet.
        victim.reset();
    }
    std::unique_ptr<Ticker> victim;
};

TEST_F(GlResourceTest, AnEntryRemovedDuringTheWalkIsNotCalled) {
    Reaper reaper;
    reaper.victim = std::make_unique<Ticker>("victim");
    Ticker after("after");
    device_->RunPerFrameResources();
    // The list was {reaper, victim, after}. The victim must be skipped, and "after" must still run
    // once although an entry before it has gone.
    EXPECT_EQ(gHeard, (std::vector<std::string>{"reaper", "after"})) << Heard();
    EXPECT_EQ(device_->perFrameResources.entries.Size(), 2u);
    EXPECT_EQ(device_->perFrameResources.walking, nullptr) << "the walk's copy outlived it";
}

}  // namespace
}  // namespace kel
