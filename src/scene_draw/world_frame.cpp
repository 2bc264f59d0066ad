#include "scene_draw/world_frame.h"

#include <cmath>
#include <cstdio>

#include "core/text/localised_text.h"

namespace kel {

const char* WorldFrameDriver::PhaseText(int32_t phase, int32_t language) {
    switch (phase) {
        case kPhaseEnteringWorld:
            return LocalisedText::Get(LocalisedText::kLoadingPleaseWait, language);
        case kPhaseAutoConfiguration:
            return LocalisedText::Get(LocalisedText::kRunningAutoConfiguration, language);
        case kPhaseWorldPreload: {
            // Only the loading screen shows this one, so it is not among the
            // shared texts. Dutch (4) and Spanish (5) have none.
            static const char* const kTexts[LocalisedText::kLanguages] = {
                "Pre-loading world...",
                "Vorbereitung der Umgebung...",
                "Préchargement de l'environnement...",
                "Pré-carregando mundo...",
                "",
                "",
                "Precargando mundo..."};
            return language >= 0 && language < LocalisedText::kLanguages ? kTexts[language] : "";
        }
        case kPhaseIconPreload:
            return LocalisedText::Get(LocalisedText::kPreloadingInventoryIcons, language);
        case kPhaseShaderPreload:
            return LocalisedText::Get(LocalisedText::kPreloadingShaders, language);
        default:
            return "";
    }
}

void WorldFrameDriver::ShowPhase(int32_t phase, const std::string& text) {
    if (loadingPhase != kPhaseNone && loadingPhase <= phase && loadingPhase != phase) return;
    loadingPhase = phase;
    loadingText = text;
}

void WorldFrameDriver::ClearPhase(int32_t phase) {
    if (loadingPhase != phase) return;
    loadingPhase = kPhaseNone;
    loadingText.clear();
}

void WorldFrameDriver::OnStateChanged(int32_t oldState, int32_t newState) {
    if ((newState == 30 && (oldState == 10 || oldState == 20)) || newState == 37) {
        showLoadingScreen = true;
        worldPreloadShown = false;
        waitingForWorld = true;
        worldReady = false;
        ShowPhase(kPhaseEnteringWorld, PhaseText(kPhaseEnteringWorld, services_.LanguageIndex()));
    } else if (newState == 10 || newState == 20) {
        showLoadingScreen = false;
        waitingForWorld = false;
        worldReady = false;
    }
}

bool WorldFrameDriver::WaitForWorldEnds() {
    if (!waitingForWorld || !worldReady) return false;
    if (!services_.ReportedComponentSet()) return true;
    int32_t percent = 0;
    const bool preloaded =
        !services_.WorldPreloadNeeded() || (services_.WorldPreloadProgress(percent) ? percent : 100) > 94;
    return preloaded && services_.InterfaceReady() && services_.ScriptQueuesEmpty();
}

void WorldFrameDriver::UpdateLoadingTexts() {
    // The world pre-load's phase; its end reads the shader list again, so
    // the programs of the world just streamed are built next.
    int32_t worldPercent = 0;
    if (services_.WorldPreloadProgress(worldPercent)) {
        char text[96];
        std::snprintf(text, sizeof text, "%s %d%%", PhaseText(kPhaseWorldPreload, services_.LanguageIndex()),
                      worldPercent);
        ShowPhase(kPhaseWorldPreload, text);
        worldPreloadShown = true;
    } else {
        ClearPhase(kPhaseWorldPreload);
        if (worldPreloadShown) {
            services_.ReloadShaderPreloadList();
            worldPreloadShown = false;
        }
    }
    uint32_t iconPercent = 0;
    if (services_.IconPreloadProgress(iconPercent)) {
        char text[96];
        std::snprintf(text, sizeof text, "%s%u%%", PhaseText(kPhaseIconPreload, services_.LanguageIndex()),
                      iconPercent);
        ShowPhase(kPhaseIconPreload, text);
    } else {
        ClearPhase(kPhaseIconPreload);
    }
    // The shaders ask before the automatic configuration: in the frame the
    // configuration ends its text goes and the shaders' comes a frame later.
    int32_t next = 0, length = 0;
    if (services_.ShaderPreloadProgress(next, length) && next < length && length > 0) {
        char text[96];
        std::snprintf(text, sizeof text, "%s%d%%", PhaseText(kPhaseShaderPreload, services_.LanguageIndex()),
                      next * 100 / length);
        ShowPhase(kPhaseShaderPreload, text);
    } else {
        ClearPhase(kPhaseShaderPreload);
    }
    float percent = 0;
    if (services_.AutoConfigProgress(percent)) {
        char text[96];
        std::snprintf(text, sizeof text, "%s%d%%",
                      PhaseText(kPhaseAutoConfiguration, services_.LanguageIndex()),
                      static_cast<int32_t>(percent + 0.5f));
        ShowPhase(kPhaseAutoConfiguration, text);
    } else {
        ClearPhase(kPhaseAutoConfiguration);
    }
}

bool WorldFrameDriver::PlaceWorldText(const Matrix4& m, const Vec3f& p, int32_t canvasWidth,
                                      int32_t canvasHeight, int32_t& x, int32_t& y) {
    // Row vectors: c = (p, 1) x M.
    float c[4];
    for (int col = 0; col < 4; ++col)
        c[col] = p.x * m.m[col] + p.y * m.m[4 + col] + p.z * m.m[8 + col] + m.m[12 + col];
    if (c[3] <= 0.0f) return false;
    x = static_cast<int32_t>((c[0] / c[3] + 1.0f) * static_cast<float>(canvasWidth) * 0.5f);
    // Clip y grows upwards and the canvas's rows downwards: without the
    // flip a text above the middle of the view lands below it.
    y = static_cast<int32_t>((1.0f - c[1] / c[3]) * static_cast<float>(canvasHeight) * 0.5f);
    return true;
}

void WorldFrameDriver::UpdateAndDrawWorld(float seconds) {
    // 1-4: window, canvas, texture uploads and the caches' ageing.
    services_.KeepWindowAndCanvas();
    services_.UploadAndAgeTextures();
    // 5: the particles.
    services_.UpdateParticles();
    // 6: the full screen the settings ask for, once, in the first frame.
    if (services_.FrameCounter() == 1 && services_.WindowMode() == 3) services_.EnterFullscreen();
    // 7: the free-fly camera moves here, whether or not a game view draws.
    services_.StepFreeFlyCamera(seconds);
    // 8: audio.
    services_.UpdateAudio(seconds);
    // 9: the frame draws into the window.
    services_.BindWindow();
    // 12: the asset manager's main-thread share.
    services_.ServiceAssets();
    // 13: the world pre-load.
    services_.PreloadWorld();
    // 14: one shader of the preload list.
    services_.PreloadShaders();
    // 15: the inventory icons of the last run.
    services_.PreloadIcons();
    // 16: the players' new looks, before anything draws them.
    services_.ApplyPlayerAppearances();
    // 17: the wait for the world ends once the region is loaded and the
    // interface has what it waits for.
    if (WaitForWorldEnds()) {
        waitingForWorld = false;
        ClearPhase(kPhaseEnteringWorld);
    }
    // 19: the interface, with the world inside its game view.
    services_.DrawInterface();
    // 20: the world texts.
    if (const std::vector<WorldText>* texts = services_.WorldTexts(); texts && !texts->empty()) {
        Matrix4 m;
        int32_t width = 0, height = 0;
        if (services_.WorldTextFrame(m, width, height))
            for (const WorldText& t : *texts) {
                int32_t x = 0, y = 0;
                if (!t.text.empty() && PlaceWorldText(m, t.position, width, height, x, y))
                    services_.DrawWorldText(t, x, y);
            }
    }
    // 21-25: the loading texts and the loading screen over it all, then the canvas.
    services_.SetAlphaBlending(true);
    UpdateLoadingTexts();
    if (showLoadingScreen && !loadingText.empty()) {
        services_.DrawLoadingScreen(loadingText);
    } else if (std::string wait = services_.WaitMessage(); !wait.empty()) {
        services_.DrawLoadingScreen(wait);
    }
    services_.FlushCanvas();
    services_.SetAlphaBlending(false);
    ++framesDrawn;
}

}  // namespace kel
