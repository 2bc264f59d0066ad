// The instruction families of the engine, one header and source each; the
// script manager's table fill installs them in this order.
#pragma once

#include "script/instructions/account_instructions.h"
#include "script/instructions/arithmetic_instructions.h"
#include "script/instructions/chat_instructions.h"
#include "script/instructions/chat_phrase_instructions.h"
#include "script/instructions/client_text_instructions.h"
#include "script/instructions/core_instructions.h"
#include "script/instructions/db_instructions.h"
#include "script/instructions/definition_lookup_instructions.h"
#include "script/instructions/definition_param_instructions.h"
#include "script/instructions/enum_instructions.h"
#include "script/instructions/maths_instructions.h"
#include "script/instructions/position_instructions.h"
#include "script/instructions/string_instructions.h"
#include "script/instructions/text_instructions.h"
