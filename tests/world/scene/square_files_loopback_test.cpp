// A square's light, environment and water files fetched from the loopback
// update server: a damaged file fails alone with one log line (no lights,
// the default environment, no water bodies) while the healthy square next to
// it reads its files, and a square without the files is done at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../../cache/kx9_test_rig.h"
#include "core/captured_log.h"
#include "world/scene/environment_builder.h"
#include "world/scene/map_square_file.h"
#include "world/scene/square_light.h"
#include "world/scene/tile_file_bytes.h"
#include "world/scene/water_body_list.h"

namespace kel {
namespace {

using test::Bytes;

// One light at offset 1, after the count byte: seven bytes of level and position, radius 0, and so
// a single footprint row (0, 1), then colour 0x2160, type 0 and the value 5 that the healthy
// square is checked for.
const Bytes kLight{0x01, 0x00, 0x10, 0x00, 0x20, 0x00, 0x00, 0x30, 0x00, 0x00, 0x01, 0x21, 0x60, 0x00, 0x00, 0x05};
const Bytes kWater{0x01, 0x0A, 0x14, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x80,
                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                   0x00, 0x00, 0x03};

// Serves three squares that share z 1 and differ in x: 1 has damaged files, 2 whole ones, 3
// terrain alone.
class SquareFilesLoopbackTest : public test::LoopbackClientTest {
protected:
    void SetUp() override {
        test::LoopbackClientTest::SetUp();
        kx9peer::SourceArchive squares{kMapSquareArchive, {}};
        kx9peer::SourceGroup damaged;
        // A group id is z << 7 | x, so square (1, 1) is 128 + 1 = 129, the number the log lines
        // must name.
        damaged.id = 1 << 7 | 1;
        damaged.files[kMapSquareTerrainFile] = {0x00};
        // Nine bytes end right after the radius, so the count still promises a light whose
        // footprint row cannot be read.
        damaged.files[kMapSquareLightFile] = Bytes(kLight.begin(), kLight.begin() + 9);
        damaged.files[kMapSquareEnvironmentFile] = {0x00, 0x12, 0x34};
        // Twelve of the 29 bytes: the count and the start of the record remain, and the record
        // breaks off inside.
        damaged.files[kMapSquareWaterFile] = Bytes(kWater.begin(), kWater.begin() + 12);
        kx9peer::SourceGroup healthy;
        healthy.id = 1 << 7 | 2;
        healthy.files[kMapSquareTerrainFile] = {0x00};
        healthy.files[kMapSquareLightFile] = kLight;
        // No environment file is set here, so this square too ends with the default environment,
        // but without a log line.
        healthy.files[kMapSquareWaterFile] = kWater;
        kx9peer::SourceGroup bare;
        bare.id = 1 << 7 | 3;
        bare.files[kMapSquareTerrainFile] = {0x00};
        squares.groups = {damaged, healthy, bare};
        Serve({squares});
        StartClient();
    }
    const ArchiveDescriptor* Archive() { return table_->Get(kMapSquareArchive); }
};

TEST_F(SquareFilesLoopbackTest, ADamagedFileFailsAloneWithOneLine) {
    struct Square {
        int32_t x;
        size_t lights, water;
        bool defaultEnvironment;
        int lines;
    } squares[] = {{1, 0, 0, true, 3}, {2, 1, 1, true, 0}, {3, 0, 0, true, 0}};
    for (const Square& s : squares) {
        // Made anew for each square, so the line count below belongs to that square alone.
        test::CapturedLog log;
        SquareLightList lights;
        LoadStatus lightStatus = LoadStatus::kNotYet;
        SharedRef<SquareEnvironment> environment;
        std::vector<WaterBodyRecord> water;
        std::vector<uint16_t> ids;
        bool waterDone = false;
        // Each load is asked again every tick until it answers, then left alone. The wait ends on
        // any light status but kNotYet, so a failed load finishes it as well as a good one.
        ASSERT_TRUE(TickUntil([&] {
            if (lightStatus == LoadStatus::kNotYet)
                lightStatus = SquareLightList::Load(lights, client_.get(), Archive(), s.x, 1);
            if (!environment) environment = RequestSquareEnvironment(client_.get(), Archive(), s.x, 1);
            if (!waterDone) waterDone = WaterBodyList::Load(water, ids, client_.get(), Archive(), s.x, 1);
            return lightStatus != LoadStatus::kNotYet && environment && waterDone;
        }));
        EXPECT_EQ(lights.lights.size(), s.lights) << s.x;
        EXPECT_EQ(water.size(), s.water) << s.x;
        // Compares addresses, not contents: the square must hold the shared default object itself.
        EXPECT_EQ(environment.Get() == DefaultSquareEnvironment().Get(), s.defaultEnvironment) << s.x;
        const std::string text = log.Text();
        // An exact count, so an unrelated line logged during the loads fails the test too.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), s.lines) << text;
        if (s.x == 1) {
            EXPECT_NE(text.find("group 129: light file cut short in the light at offset 1"), std::string::npos)
                << text;
            EXPECT_NE(text.find("group 129: environment file cut short"), std::string::npos) << text;
            EXPECT_NE(text.find("group 129: water file cut short in the record at offset 1"), std::string::npos)
                << text;
        }
        if (s.x == 2) {
            EXPECT_EQ(lights.lights[0]->value, 5);
            EXPECT_EQ(ids, std::vector<uint16_t>{3});
        }
    }
}

}  // namespace
}  // namespace kel
