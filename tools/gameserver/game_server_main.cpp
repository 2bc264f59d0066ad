// myr-gameserver [port]: the loopback game and lobby server. Prints
// "port <n>" once listening, then reads commands, one a line, on standard input:
//   send <opcode> <payload hex>   a server packet to the newest session
//   packet <opcode> <hex> [<hex> ...]  the same, the payload in as many words as wanted
//   raw <hex>                     bytes as they are
//   badopcode | stall | resume | drop
//   flood <opcode> <payload hex> | unflood   that packet without end, or no more
//   cut <opcode> <payload hex> <bytes left out>
//   long <opcode> <announced length>
//   received                      the client packets decoded so far
//   url TEXT | urlchoice C TEXT [TEXT2]   a browser packet, its texts enciphered
//   walk X Z [X Z ...]            the test account's player walks through those tiles
//   where                         "at X Z": the tile the server has that player on, then
//                                 "player N X Z", "npc N X Z TYPE" and "item ID X Z" for the others,
//                                 "carried ID COUNT" for each filled inventory row, and
//                                 "dialogue open" and "inventory open" while they are
//   spot npc|player N EFFECT [SLOT] | spot tile X Z EFFECT   a spot effect
//   projectile X Z TO_X TO_Z EFFECT   a moving effect from tile to tile
//   item X Z ID COUNT | unitem X Z ID  a ground item at a tile, or taken away
//   marker SLOT npc|player N | marker SLOT tile X Z | marker SLOT off   a marker
//   tileeffect X Z EFFECT [HEIGHT [EIGHTHS [DELAY]]] | untileeffect X Z   a spot effect on a tile, or
//                                 taken off
//   wear SLOT ITEM [TOP [TROUSERS]]   the test account's player in an item and colour choices
//   animate SEQUENCE [DELAY]      the test account's player plays a sequence
//   say TEXT                      "Rambler" says TEXT in public chat
//   message TEXT                  a game message with TEXT, as Examine's answers
//   hold npc|player N | unhold npc|player N   a wandering NPC or "Rambler" stands still, or goes on
//   quit
// With --login PASSWORD_FILE the login side answers lobby and game logins
// with that password (the run's test account) and the server keeps serving
// after its standard input ends; after each game login it sends the region
// change that places the test account in the world. --stop-reading starts
// every session stalled (it never reads what the client sends); --silent also
// opens a port that never answers a connect and prints "silent port <n>".
// The region change can misbehave: --region-check-byte N sends N in its
// check byte, --region-again-ms M sends a second region change (one square
// further east, the next definition) M ms after the first, --region-at X Z
// places the player at absolute tile X, Z in a region around it.
// --waving-walker adds the villager that walks up and down waving.
// The world answers the client's options (tools/gameserver/world_options.cpp):
// Examine with a game message, Talk-to with a walk beside the NPC and its
// dialogue, Take with a walk to the item and the inventory it goes into
// (whose rows Drop), Follow with a walk after Rambler; a sword and a shield
// lie either side of the start.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "gameserver/game_server.h"
#include "gameserver/login_hook.h"
#include "gameserver/region_change.h"
#include "gameserver/server_packet_sizes.h"
#include "gameserver/server_world.h"
#include "gameserver/silent_listener.h"
#include "gameserver/social_host.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends the bytes of hex digit pairs; false, with nothing appended, for
// anything else or an odd count.
bool AppendHex(const std::string& text, std::vector<uint8_t>& bytes) {
    if (text.size() % 2 != 0) return false;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        out.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    bytes.insert(bytes.end(), out.begin(), out.end());
    return true;
}

// A payload its kind's length field can frame: exactly a fixed kind's size,
// or what one or two length bytes can count.
bool FitsSizeClass(int opcode, size_t size) {
    const int32_t sizeClass = gameserver::kServerPacketSizes[opcode];
    if (sizeClass == -1) return size <= 0xFF;
    if (sizeClass == -2) return size <= 0xFFFF;
    return size == static_cast<size_t>(sizeClass);
}

std::vector<uint8_t> FromHex(const std::string& text) {
    std::vector<uint8_t> bytes;
    AppendHex(text, bytes);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    gameserver::GameServerOptions options;
    bool keepServing = false;
    bool silent = false;
    bool world = true;
    bool wavingWalker = false;
    bool markedNpcs = false;
    gameserver::RegionOptions region;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        try {
            if (gameserver::ParseRegionOption(argc, argv, i, region)) continue;
        } catch (const std::invalid_argument& error) {
            std::fprintf(stderr, "myr-gameserver: %s\n", error.what());
            return 1;
        }
        if (arg == "--stop-reading") {
            options.stopReading = true;
        } else if (arg == "--write-seeds" && i + 1 < argc) {
            const size_t n = gameserver::WriteUpdateSeeds(argv[++i]);
            std::printf("%zu seed files in %s\n", n, argv[i]);
            return 0;
        } else if (arg == "--no-world") {
            world = false;
        } else if (arg == "--waving-walker") {
            wavingWalker = true;
        } else if (arg == "--marked-npcs") {
            markedNpcs = true;
        } else if (arg == "--silent") {
            silent = true;
        } else if (arg == "--login" && i + 1 < argc) {
            std::ifstream file(argv[++i]);
            std::string password;
            std::getline(file, password);
            if (!file && password.empty()) {
                std::fprintf(stderr, "myr-gameserver: cannot read the password file %s\n", argv[i]);
                return 1;
            }
            keepServing = true;
            options.login = kel::gameserver::MakeScriptedLoginHook(
                kel::gameserver::RunLoginScripts(password, "127.0.0.1", options.port));
        } else {
            options.port = static_cast<uint16_t>(std::atoi(arg.c_str()));
        }
    }
    // As a real server, the world follows the game login.
    gameserver::WorldOptions worldOptions;
    worldOptions.region = region.region;
    worldOptions.wavingWalker = wavingWalker;
    worldOptions.markedNpcs = markedNpcs;
    worldOptions.startItems = true;
    gameserver::WorldHost worlds(worldOptions);
    // The test account and a second one share their friends, an ignore, a
    // channel, and the chat between them.
    gameserver::SocialHost social({"tester", "rover"});
    options.onPacket = [&social](gameserver::GameSession& from, const gameserver::ReceivedPacket& packet) {
        social.OnPacket(from, packet);
    };
    options.rootInterface = gameserver::kDefaultGameRoot;
    if (keepServing)
        options.afterGameLogin = [region, world, &worlds, &social](gameserver::GameSession& session) {
            if (gameserver::SendRegionChanges(session, region) && world)
                worlds.Start(session.shared_from_this());
            social.OnGameLogin(session);
        };
    gameserver::GameServer server(options);
    social.Attach(&server);
    if (!server.Start()) {
        std::fprintf(stderr, "myr-gameserver: cannot listen on 127.0.0.1:%u\n", options.port);
        return 1;
    }
    gameserver::SilentListener silentListener;
    if (silent && !silentListener.Start()) {
        std::fprintf(stderr, "myr-gameserver: cannot open a silent port on 127.0.0.1\n");
        return 1;
    }
    std::printf("port %u\n", server.Port());
    if (silent) std::printf("silent port %u\n", silentListener.Port());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "quit") break;
        auto sessions = server.Sessions();
        if (sessions.empty()) {
            std::printf("no session\n");
            std::fflush(stdout);
            continue;
        }
        auto& session = sessions.back();
        bool ok = true;
        if (command == "send") {
            int opcode = 0;
            std::string hex;
            in >> opcode >> hex;
            ok = session->SendPacket(opcode, FromHex(hex));
        } else if (command == "packet") {
            // The payload may come in words, as long as the packet's length
            // field allows; a word that is not hex sends nothing.
            int opcode = -1;
            std::vector<uint8_t> payload;
            ok = static_cast<bool>(in >> opcode) && opcode >= 0 && opcode < gameserver::kServerPacketCount;
            for (std::string word; ok && in >> word;) ok = AppendHex(word, payload);
            ok = ok && FitsSizeClass(opcode, payload.size()) && session->SendPacket(opcode, payload);
        } else if (command == "raw") {
            std::string hex;
            in >> hex;
            ok = session->SendRaw(FromHex(hex));
        } else if (command == "badopcode") {
            ok = session->SendBadOpcode();
        } else if (command == "stall") {
            session->SetStalled(true);
        } else if (command == "resume") {
            session->SetStalled(false);
        } else if (command == "flood") {
            int opcode = 0;
            std::string hex;
            in >> opcode >> hex;
            session->StartFlood(opcode, FromHex(hex));
        } else if (command == "unflood") {
            session->StopFlood();
        } else if (command == "drop") {
            session->DropLink();
        } else if (command == "cut") {
            int opcode = 0;
            std::string hex;
            size_t cut = 0;
            in >> opcode >> hex >> cut;
            ok = session->SendCutPayload(opcode, FromHex(hex), cut);
        } else if (command == "long") {
            int opcode = 0;
            unsigned announced = 0;
            in >> opcode >> announced;
            ok = session->SendLengthPastClass(opcode, announced);
        } else if (command == "walk" || command == "spot" || command == "projectile" || command == "item" ||
                   command == "unitem" || command == "marker" || command == "tileeffect" ||
                   command == "untileeffect" || command == "wear" || command == "animate" ||
                   command == "say" || command == "message" || command == "hold" || command == "unhold") {
            auto link = worlds.Latest();
            if (!link) {
                std::printf("no world\n");
                std::fflush(stdout);
                continue;
            }
            ok = gameserver::RunWorldCommand(*link, line);
        } else if (command == "where") {
            auto link = worlds.Latest();
            ok = link != nullptr;
            if (link)
                link->With([](gameserver::ServerWorld& w) {
                    std::printf("at %d %d\n", w.Local().at.x, w.Local().at.z);
                    std::printf("player %d %d %d\n", w.Second().index, w.Second().at.x, w.Second().at.z);
                    for (const gameserver::WorldNpc& npc : w.Npcs())
                        if (npc.shown)
                            std::printf("npc %d %d %d %d\n", npc.index, npc.at.x, npc.at.z, npc.type);
                    for (const gameserver::LyingItem& item : w.Lying())
                        std::printf("item %d %d %d\n", item.id, item.tile.x, item.tile.z);
                    for (const gameserver::LyingItem& row : w.Inventory())
                        if (row.id != -1) std::printf("carried %d %d\n", row.id, row.count);
                    if (w.DialogueOpen()) std::printf("dialogue open\n");
                    if (w.InventoryOpen()) std::printf("inventory open\n");
                    return 0;
                });
        } else if (command == "url" || command == "urlchoice") {
            int choice = 0;
            if (command == "urlchoice") in >> choice;
            std::vector<std::string> texts;
            for (std::string t; in >> t;) texts.push_back(t);
            if (command == "url")
                ok = texts.size() == 1 && session->SendEnciphered(77, {}, texts);
            else
                ok = !texts.empty() && session->SendEnciphered(60, {static_cast<uint8_t>(choice)}, texts);
        } else if (command == "received") {
            for (const auto& packet : session->Received()) {
                std::printf("%d %s", packet.opcode, packet.name.c_str());
                for (uint8_t b : packet.payload) std::printf(" %02x", b);
                std::printf("\n");
            }
        } else {
            std::printf("unknown command %s\n", command.c_str());
        }
        std::printf(ok ? "ok\n" : "failed\n");
        std::fflush(stdout);
    }
    while (keepServing) std::this_thread::sleep_for(std::chrono::seconds(1));
    worlds.StopAll();
    server.Stop();
    return 0;
}
