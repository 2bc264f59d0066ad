// The instruction families of the engine, one header and source each; the
// script manager's table fill installs them in this order.
#pragma once

#include "script/engine/instructions/account_instructions.h"
#include "script/engine/instructions/arithmetic_instructions.h"
#include "script/engine/instructions/chat_instructions.h"
#include "script/engine/instructions/chat_phrase_instructions.h"
#include "script/engine/instructions/client_text_instructions.h"
#include "script/engine/instructions/core_instructions.h"
#include "script/engine/instructions/db_instructions.h"
#include "script/engine/instructions/definition_lookup_instructions.h"
#include "script/engine/instructions/definition_param_instructions.h"
#include "script/engine/instructions/enum_instructions.h"
#include "script/engine/instructions/maths_instructions.h"
#include "script/engine/instructions/position_instructions.h"
#include "script/engine/instructions/string_instructions.h"
#include "script/engine/instructions/text_instructions.h"
