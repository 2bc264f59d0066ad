// The definition commands' bench: type lists of records the game-data
// builder encodes from named fields, database index files of archive 49, the
// player's variables, and scripts assembled from text and run through the
// script manager, with the stacks taken just before the script returns.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "../defs/registry/fake_definition_source.h"
#include "../defs/types/record_fixture.h"
#include "defs/registry/definition_type_table.h"
#include "defs/registry/lists/definition_type_list.h"
#include "defs/types/db_index_cache.h"
#include "defs/types/definition_type_factory.h"
#include "defs/types/type_lists.h"
#include "engine_fixture.h"
#include "gamedata/definition_encoders.h"
#include "gamedata/record_type_encoders.h"
#include "script/instructions/script_command_host.h"
#include "script/script_status.h"
#include "script_asm/script_assembler.h"

namespace kel::script_test {

using RecordBytes = std::vector<uint8_t>;

inline Json::Value ParseJson(const std::string& text) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    EXPECT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << errors;
    return root;
}

// A record of the builder's named-field types ("enum", "dbtable", ...).
inline RecordBytes Record(const std::string& json) {
    return gamedata::EncodeDefinition(ParseJson(json));
}
// An item, NPC, scenery or map element record.
inline RecordBytes Entity(const std::string& kind, const std::string& json) {
    return gamedata::EncodeDefinitionRecord(kind, ParseJson(json));
}
inline RecordBytes DbIndexFile(const std::string& json) {
    return gamedata::EncodeDbIndex(ParseJson(json));
}

// Index files of archive 49 from a table; a missing one is still loading.
class FakeDbIndexFiles final : public DbIndexFiles {
public:
    LoadStatus RequestIndexFile(SharedRef<ByteBuffer>& out, uint32_t group, uint32_t file) override {
        ++requests;
        auto it = files.find({group, file});
        if (it == files.end()) return missingIsFailure ? LoadStatus::kFailed : LoadStatus::kNotYet;
        out = MakeShared<ByteBuffer>(it->second.size());
        if (!it->second.empty()) out->WriteBytes(it->second.data(), it->second.size());
        out->SetPosition(0);
        return LoadStatus::kReady;
    }
    std::map<std::pair<uint32_t, uint32_t>, RecordBytes> files;
    bool missingIsFailure = false;
    uint32_t requests = 0;
};

// A chat channel member list the test fills.
struct ListedChannel final : ScriptChannel {
    size_t MemberCount() const override { return members.size(); }
    ScriptChannelMember Member(size_t index) const override { return members[index]; }
    std::string_view Text() const override { return text; }
    std::vector<int32_t>& SortedView() override { return view; }
    const void* Identity() const override { return this; }

    std::vector<ScriptChannelMember> members;
    std::string text;
    std::vector<int32_t> view;
};

class CommandWorld : public ScriptCommandHost {
public:
    CommandWorld() {
        in.source = &source;
        in.language = &language;
        in.worldFlag = 1;
        SetScriptCommandHost(this);
    }
    ~CommandWorld() override { SetScriptCommandHost(nullptr); }

    // Record `id` of `type` holds `bytes`; lists are made by the first lookup.
    void Put(int32_t type, int32_t id, const RecordBytes& bytes) {
        records[type][id] = bytes;
        lists.clear();
    }
    // Record `id` of `type` is listed by its archive's index but not held
    // yet: it is on its way, not missing.
    void Announce(int32_t type, int32_t id) {
        announced[type].push_back(id);
        lists.clear();
    }
    void PutIndex(uint32_t group, uint32_t file, const RecordBytes& bytes) {
        indexFiles.files[{group, file}] = bytes;
    }

    const SharedRef<Definition>* Lookup(ScriptClient&, int32_t type, int32_t id,
                                        LoadStatus* status) override {
        DefinitionTypeList* list = registryReady ? ListOf(type) : nullptr;
        if (!list) {
            if (status) *status = LoadStatus::kFailed;
            return nullptr;
        }
        return list->Get(id, status);
    }
    int32_t IdLimit(ScriptClient&, int32_t type) override {
        DefinitionTypeList* list = registryReady ? ListOf(type) : nullptr;
        return list ? list->idLimit : 0;
    }
    DefinitionTypeList* TypeListOf(ScriptClient&, int32_t type) override {
        return registryReady ? ListOf(type) : nullptr;
    }
    DbIndexCache* DbIndexes() override { return &dbCache; }
    const VariantVariables* PlayerVariables() override { return &variables; }
    int32_t Language() const override { return language; }
    std::string_view LauncherParam(int32_t number) const override {
        auto it = launcherParams.find(number);
        return it == launcherParams.end() ? std::string_view() : std::string_view(it->second);
    }
    int32_t ClientState() const override { return clientState; }

    DefinitionTypeList* ListOf(int32_t type) {
        if (lists.empty()) MakeLists();
        auto it = lists.find(type);
        return it == lists.end() ? nullptr : it->second.get();
    }

    bool registryReady = true;
    uint32_t language = 0;
    int32_t clientState = 0;
    std::map<int32_t, std::string> launcherParams;
    types_test::FakeVariables variables;
    FakeDbIndexFiles indexFiles;
    DbIndexCache dbCache{&indexFiles};

private:
    // (archive, group, file) of record `id` of `type`.
    static std::tuple<uint32_t, uint32_t, uint32_t> CacheSlotOf(int32_t type, int32_t id) {
        const DefinitionTypeRecord& record = TypeRecordOf(type);
        // Phrases and phrase groups share two archives of their own.
        if (type == 27 || type == 28)
            return {static_cast<uint32_t>(PhraseArchiveOf(id)), PhraseGroupOf(type), PhraseFileOf(id)};
        const uint32_t group =
            record.bits == 0 ? static_cast<uint32_t>(type) : static_cast<uint32_t>(id) >> record.bits;
        const uint32_t file = record.bits == 0 ? static_cast<uint32_t>(id)
                                               : static_cast<uint32_t>(id) & ((1u << record.bits) - 1);
        return {static_cast<uint32_t>(TypeFactsOf(type).archive), group, file};
    }

    void MakeLists() {
        std::map<uint32_t, std::map<uint32_t, std::vector<uint32_t>>> groups;
        std::map<std::pair<uint32_t, uint32_t>, std::vector<RecordBytes>> groupFiles;
        for (const auto& [type, files] : records) {
            for (const auto& [id, bytes] : files) {
                const auto [at, group, file] = CacheSlotOf(type, id);
                groups[at][group].push_back(file);
                source.SetFile(at, group, file, bytes);
                groupFiles[{at, group}].push_back(bytes);
            }
        }
        for (const auto& [type, ids] : announced)
            for (int32_t id : ids) {
                const auto [at, group, file] = CacheSlotOf(type, id);
                std::vector<uint32_t>& listed = groups[at][group];
                if (std::find(listed.begin(), listed.end(), file) == listed.end()) listed.push_back(file);
                std::sort(listed.begin(), listed.end());
            }
        // The kind-2 lists take whole groups: one file as it stands, more
        // unpacked behind their offsets, as the update client holds them.
        for (const auto& [key, files] : groupFiles) {
            if (files.size() == 1) {
                source.SetGroup(key.first, key.second, files[0]);
                continue;
            }
            std::vector<uint8_t> packed{1};
            auto put = [&packed](uint32_t v) {
                for (int s = 24; s >= 0; s -= 8) packed.push_back(static_cast<uint8_t>(v >> s));
            };
            uint32_t at = static_cast<uint32_t>(1 + 4 * (files.size() + 1));
            put(at);
            for (const RecordBytes& f : files) put(at += static_cast<uint32_t>(f.size()));
            for (const RecordBytes& f : files) packed.insert(packed.end(), f.begin(), f.end());
            source.SetGroup(key.first, key.second, packed);
        }
        // Both phrase archives are asked for their index.
        if (records.count(27) || records.count(28)) {
            groups[kPhraseArchiveLow];
            groups[kPhraseArchiveHigh];
        }
        for (const auto& [archive, list] : groups) source.SetIndex(archive, list);
        // Each type with the back-end kind the application gives it, loaded
        // as the registry would load it before answering.
        const BackendKindTable kinds = DefaultBackendKinds();
        for (const auto& [type, files] : records) {
            auto list = factory.Create(type, kinds[static_cast<size_t>(type)], in);
            for (int step = 0; list && step < 100 && list->LoadStep() != LoadStatus::kReady; ++step) {
            }
            lists[type] = std::move(list);
        }
    }

    std::map<int32_t, std::map<int32_t, RecordBytes>> records;
    std::map<int32_t, std::vector<int32_t>> announced;
    registry_test::FakeDefinitionSource source;
    TypeListInputs in;
    DefinitionTypeFactory factory;
    std::map<int32_t, std::unique_ptr<DefinitionTypeList>> lists;
};

// Local time as UTC while the object lives, so date texts do not depend on
// the machine's zone.
class UtcZone {
public:
    UtcZone() {
        const char* zone = std::getenv("TZ");
        had_ = zone != nullptr;
        if (had_) old_ = zone;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~UtcZone() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

// What a script left just before it returned, and how its run ended.
struct ScriptOutcome {
    std::vector<int32_t> ints;
    std::vector<int64_t> longs;
    std::vector<std::string> values;
    bool returned = false;   // reached its probe
    bool failed = false;     // ended with an error report
    bool suspended = false;  // waits in the manager's queue
};

inline ScriptOutcome& ProbeOutcome() {
    static ScriptOutcome outcome;
    return outcome;
}

// Copies the stacks; the run then returns.
inline ScriptStatus* TakeOutcome(ScriptClient&, ScriptState& state) {
    ScriptOutcome& out = ProbeOutcome();
    out.returned = true;
    for (uint32_t i = 0; i < state.intStack.Depth(); ++i) out.ints.push_back(state.intStack.At(i));
    for (uint32_t i = 0; i < state.longStack.Depth(); ++i) out.longs.push_back(state.longStack.At(i));
    for (uint32_t i = 0; i < state.valueStack.Depth(); ++i) {
        const ScriptValue& v = state.valueStack.At(i);
        if (IsScriptString(v))
            out.values.emplace_back(v.AsString().Begin(), v.AsString().Length());
        else if (v.TypeNumber() == AnyValueTypeIdPosition())
            out.values.push_back("vector " + std::to_string(v.AsPosition().level) + " " +
                                 std::to_string(static_cast<int>(v.AsPosition().x)) + " " +
                                 std::to_string(static_cast<int>(v.AsPosition().y)) + " " +
                                 std::to_string(static_cast<int>(v.AsPosition().z)));
        else
            out.values.push_back("(other)");
    }
    return ScriptStatus::Next;
}

// The engine with a world; Run assembles `body` (instructions only), adds
// the probe and the return, and runs it as script 1.
class CommandBench {
public:
    static constexpr uint16_t kProbe = 905;

    CommandBench() : probe_(kProbe, &TakeOutcome) {}

    ScriptOutcome Run(const std::string& body) {
        const std::string text = ".name \"bench\"\n" + body + "\n    op905\n    Return\n";
        engine.SetScript(1, scriptasm::Assemble(text));
        engine.cache.Clear();
        ProbeOutcome() = ScriptOutcome();
        const size_t reportsBefore = engine.client.reports.size();
        ScriptEvent event;
        event.scriptId = 1;
        engine.manager->DispatchEvent(event, ScriptManager::kRunLimit);
        ScriptOutcome out = ProbeOutcome();
        out.failed = engine.client.reports.size() > reportsBefore;
        out.suspended = engine.manager->SuspendedCount() > 0;
        return out;
    }
    // One tick of the manager, which resumes suspended runs.
    ScriptOutcome Tick() {
        ProbeOutcome() = ScriptOutcome();
        const size_t reportsBefore = engine.client.reports.size();
        engine.manager->Tick();
        ScriptOutcome out = ProbeOutcome();
        out.failed = engine.client.reports.size() > reportsBefore;
        out.suspended = engine.manager->SuspendedCount() > 0;
        return out;
    }

    // A run that waits for records built from others resumes on the ticks
    // after, until it ends or stops waiting.
    ScriptOutcome RunToEnd(const std::string& body, int maxTicks = 50) {
        ScriptOutcome out = Run(body);
        for (int i = 0; i < maxTicks && out.suspended; ++i) out = Tick();
        return out;
    }

    // The registry's constructor makes the script value type catalogue.
    EngineFixture engine;
    CommandWorld world;

private:
    ScopedScriptHandler probe_;
};

// Script text that pushes int and text constants, and one that runs an
// opcode by number.
inline std::string Ints(std::initializer_list<int32_t> ints) {
    std::string out;
    for (int32_t v : ints) out += "    PushConstant int " + std::to_string(v) + "\n";
    return out;
}
inline std::string Texts(std::initializer_list<const char*> texts) {
    std::string out;
    for (const char* t : texts) out += std::string("    PushConstant string \"") + t + "\"\n";
    return out;
}
inline std::string Op(int opcode) {
    return "    op" + std::to_string(opcode) + "\n";
}

// One row of a command table: a script body and the stacks it must leave,
// or that its run ends with an error.
struct BenchCase {
    const char* what;
    std::string body;
    std::vector<int32_t> ints;
    std::vector<std::string> values = {};
    bool fails = false;
};

inline void RunCases(CommandBench& bench, const std::vector<BenchCase>& cases) {
    for (const BenchCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ScriptOutcome out = bench.RunToEnd(c.body);
        const auto& reports = bench.engine.client.reports;
        EXPECT_EQ(out.failed, c.fails) << (reports.empty() ? std::string() : reports.back().text);
        if (c.fails) {
            EXPECT_FALSE(out.returned);
            continue;
        }
        EXPECT_FALSE(out.suspended);
        EXPECT_TRUE(out.returned);
        EXPECT_EQ(out.ints, c.ints);
        EXPECT_EQ(out.values, c.values);
    }
}

}  // namespace kel::script_test
