// The client's own texts, one table per text with a slot per interface
// language (0 en, 1 de, 2 fr, 3 pt, 4 nl, 5 es, 6 es-MX). The Dutch and
// Spanish slots are empty strings: there is no fallback to English.
#pragma once

#include <cstdint>

namespace kel {

// Read-only after static initialisation; any thread.
class LocalisedText {
public:
    static constexpr int32_t kLanguages = 7;

    enum Id : int32_t {
        kChannelDoesNotExist = 0,
        kUserNotInChannel,
        kFromIgnoreListFirst,
        kAlreadyOnFriendsList,
        kCannotAddSelfFriend,
        kFriendsListFull200,
        kFriendsListFull400,
        kPleaseRemove,
        kFromFriendsListFirst,
        kAlreadyOnIgnoreList,
        kCannotAddSelfIgnore,
        kIgnoreListFull100,
        kIgnoreListFull400,
        kRunningAutoConfiguration,
        kPreloadingShaders,
        kPreloadingInventoryIcons,
        kPleaseWait,
        kPleaseWaitReestablish,
        kLoading,
        kMillionsSuffix,
        kThousandsSuffix,
        kLoadingPleaseWait,
        kConsoleWelcome,
        kHasLoggedOut,
        kHasLoggedIn,
        kSkillText,
        kSelfText,
        kLevelText,
        kContinueText,
        kMoreOptionsText,
        kSeparatorText,
        kCancelText,
        kFaceHereText,
        kTitleText,
        kAttackText,
        kWalkHereText,
        kCombine,
        kExamine,
        kTake,
        kDiscard,
        kDrop,
        kUnknownDeveloperCommand,
        kCommandError,
        kCount
    };

    // The text of `id` in the language; empty for an index outside 0..6.
    static const char* Get(Id id, int32_t language);
};

}  // namespace kel
