// myr-build-gamedata: turns the readable game-data source (<archive>.json
// files) into the source folder kx9-build-data reads, and optionally into the
// seed corpus of the definition records fuzz target.
#include <cstdio>
#include <string>

#include "gamedata/animation_encoders.h"
#include "gamedata/definition_encoders.h"
#include "gamedata/game_data_source.h"
#include "gamedata/image_encoders.h"
#include "gamedata/map_square_encoder.h"
#include "gamedata/scenery_file_encoder.h"
#include "gamedata/model_encoder.h"
#include "gamedata/record_encoders.h"
#include "gamedata/square_lighting_encoder.h"
#include "gamedata/texture_encoders.h"
#include "gamedata/world_map_encoder.h"

// Reads the game-data source named by --in and writes each output whose flag was given. Flags and
// values are taken in pairs, and a repeated flag keeps its last value. The archives are read once
// and shared by the build folder and the record, definition, typed and image seeds, while the
// texture, map, model and animation seed writers start again from the source folder. The exit code
// is 2 for wrong usage, 1 for a failure while reading or writing, and 0 otherwise.
int main(int argc, char** argv) {
    std::string in, out, seeds, recordSeeds, typedSeeds, imageSeeds, textureSeeds, mapSeeds, modelSeeds,
        animationSeeds;
    // An unknown flag clears the input and ends the loop at once, so a later --in cannot set it
    // again and the usage text is shown.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--in")
            in = argv[i + 1];
        else if (a == "--out")
            out = argv[i + 1];
        else if (a == "--seeds")
            seeds = argv[i + 1];
        else if (a == "--record-seeds")
            recordSeeds = argv[i + 1];
        else if (a == "--typed-seeds")
            typedSeeds = argv[i + 1];
        else if (a == "--image-seeds")
            imageSeeds = argv[i + 1];
        else if (a == "--texture-seeds")
            textureSeeds = argv[i + 1];
        else if (a == "--map-seeds")
            mapSeeds = argv[i + 1];
        else if (a == "--model-seeds")
            modelSeeds = argv[i + 1];
        else if (a == "--animation-seeds")
            animationSeeds = argv[i + 1];
        else
            in.clear(), i = argc;
    }
    // An empty value counts the same as a flag that was not given.
    const bool nothingAsked = out.empty() && seeds.empty() && recordSeeds.empty() && typedSeeds.empty() &&
                              imageSeeds.empty() && textureSeeds.empty() && mapSeeds.empty() &&
                              modelSeeds.empty() && animationSeeds.empty();
    // The program name plus whole pairs makes argc odd, so an even count means a flag lacks its
    // value: "--in src --out" gives argc 4. The loop never looks at such a last flag, so it has to
    // be caught here.
    if (in.empty() || nothingAsked || argc % 2 == 0) {
        std::fprintf(
            stderr,
            "usage: myr-build-gamedata --in SOURCE [--out DIR] [--seeds DIR] [--record-seeds DIR]\n"
            "                          [--typed-seeds DIR] [--image-seeds DIR] [--texture-seeds DIR]\n"
            "                          [--map-seeds DIR] [--model-seeds DIR] [--animation-seeds DIR]\n"
            "  SOURCE holds <archive>.json files; DIR/<archive>/<group> is then given to\n"
            "  kx9-build-data --in DIR. --seeds writes fuzz seeds of the fonts and start-up records;\n"
            "  --record-seeds those of the item, NPC, scenery and map element records;\n"
            "  --typed-seeds those of the other typed record targets, one folder each;\n"
            "  --image-seeds those of the sprite and PNG decoders;\n"
            "  --texture-seeds those of the raw, DDS and KTX texture containers;\n"
            "  --map-seeds those of the map-square, tile-grid, scenery-file, square-area, world-map,\n"
            "  zone-record, square light, square environment and water body file\n"
            "  targets;\n"
            "  --model-seeds those of the model file target, --animation-seeds those of the\n"
            "  animation data and frame set targets.\n");
        return 2;
    }
    try {
        // The source is read even when only seeds made from the folder are asked for, so an error
        // in it stops those too.
        auto archives = kel::gamedata::ReadGameDataSource(in);
        if (!out.empty()) kel::gamedata::WriteBuildFolder(archives, out);
        if (!seeds.empty()) kel::gamedata::WriteRecordSeeds(archives, seeds);
        if (!recordSeeds.empty()) kel::gamedata::WriteDefinitionRecordSeeds(archives, recordSeeds);
        if (!typedSeeds.empty()) kel::gamedata::WriteTypedRecordSeeds(archives, typedSeeds);
        if (!imageSeeds.empty()) kel::gamedata::WriteImageSeeds(archives, imageSeeds);
        if (!textureSeeds.empty()) kel::gamedata::WriteTextureSeeds(in, textureSeeds);
        // Four writers share the one map seed folder.
        if (!mapSeeds.empty()) {
            kel::gamedata::WriteMapSeeds(in, mapSeeds);
            kel::gamedata::WriteScenerySeeds(in, mapSeeds);
            kel::gamedata::WriteWorldMapSeeds(in, mapSeeds);
            kel::gamedata::WriteSquareLightingSeeds(in, mapSeeds);
        }
        if (!modelSeeds.empty()) kel::gamedata::WriteModelSeeds(in, modelSeeds);
        if (!animationSeeds.empty()) kel::gamedata::WriteAnimationSeeds(in, animationSeeds);
    } catch (const std::exception& e) {
        // Steps run in order and the first exception ends the run. Nothing here removes output
        // that earlier steps have already written.
        std::fprintf(stderr, "myr-build-gamedata: %s\n", e.what());
        return 1;
    }
    return 0;
}
