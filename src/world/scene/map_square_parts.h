// The parts a map square owns, in one include for the scene's builders.
#pragma once

#include "world/scene/environment_builder.h"
#include "world/scene/light_entity.h"
#include "world/scene/point_light_index.h"
#include "world/scene/scenery_chunk.h"
#include "world/scene/scenery_object_placement.h"
#include "world/scene/water_body_list.h"
#include "world/scene/water_body_set.h"
