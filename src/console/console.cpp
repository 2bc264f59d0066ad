// The console's output, command table, line splitting and execution, the
// submission of a line, the queue with its pause and include directives,
// completion and the history's persistence.
#include "console/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "core/diag/logger.h"
#include "core/text/localised_text.h"
#include "defs/registry/records/font_metrics.h"
#include "platform/settings_group.h"
#include "platform/text_utils.h"
#include "ui/text/font.h"
#include "ui/text/text_layout.h"

namespace kel {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string TrimBlanks(const std::string& text) {
    size_t from = 0, to = text.size();
    while (from < to && IsBlank(text[from])) ++from;
    while (to > from && IsBlank(text[to - 1])) --to;
    return text.substr(from, to - from);
}

// Gives the place where the name stands or belongs. Both tables are kept sorted by name, and a new
// entry must go in exactly here, or the binary searches in this function and in FindExact stop
// finding names.
template <typename Entry>
typename std::vector<Entry>::iterator LowerBound(std::vector<Entry>& table, const std::string& name) {
    return std::lower_bound(table.begin(), table.end(), name,
                            [](const Entry& e, const std::string& n) { return e.name < n; });
}

// The result points into the table's own storage, so it holds only until the table next changes;
// an absent name gives null. Callers that run a handler copy it out first for this reason.
template <typename Entry>
const Entry* FindExact(const std::vector<Entry>& table, const std::string& name) {
    auto it = std::lower_bound(table.begin(), table.end(), name,
                               [](const Entry& e, const std::string& n) { return e.name < n; });
    return it != table.end() && it->name == name ? &*it : nullptr;
}

std::string CommandWord(const std::string& text) {
    size_t end = 0;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    return text.substr(0, end);
}

// The platform's word split, as standard strings: runs of any of
// `separators` give no empty pieces.
std::vector<std::string> SplitAt(const std::string& text, const char* separators) {
    // SplitWords gets a bare pointer, so the text ends at its first NUL. The tokens are copied
    // into strings before returning, so the result does not depend on the lifetime of `text`.
    TokenList tokens;
    SplitWords(tokens, text.c_str(), separators);
    std::vector<std::string> pieces;
    pieces.reserve(tokens.size());
    for (const auto& token : tokens) pieces.emplace_back(token.Begin(), token.Length());
    return pieces;
}

}  // namespace

const char* ConsoleUnknownCommandText(int32_t language) {
    return LocalisedText::Get(LocalisedText::kUnknownDeveloperCommand, language);
}

const char* ConsoleExecutionErrorText(int32_t language) {
    return LocalisedText::Get(LocalisedText::kCommandError, language);
}

const char* ConsoleWelcomeText(int32_t language) {
    return LocalisedText::Get(LocalisedText::kConsoleWelcome, language);
}

// The lowest byte is the alpha, here full for every kind. An unlisted kind is not an error: it
// gets the grey of the default case.
uint32_t ConsoleKindColour(int32_t kind) {
    switch (kind) {
        case 1:
            return 0xE0E0E0FFu;
        case 2:
            return 0xA0FFA0FFu;
        case 3:
            return 0xC0C040FFu;
        case 4:
            return 0xFF6060FFu;
        case 5:
            return 0xC0C0A0FFu;
        case 6:
            return 0xA0FFA0FFu;
        default:
            return 0x808080FFu;
    }
}

// The callbacks capture `this` and the handler is given the addresses of members, so a console
// must stay at one place in memory for as long as it can receive input.
Console::Console(InputHandlerSet* dispatcher, ConsoleView consoleView)
    : view(std::move(consoleView)), dispatcher_(dispatcher), handler_(dispatcher) {
    commands.reserve(192);
    keyDown_ = [this](int32_t key) { return OnKeyDown(key); };
    keyUp_ = [this](int32_t key) { return OnKeyUp(key); };
    text_ = [this](int32_t codePoint) { return OnTextInput(codePoint); };
    mouseDown_ = [this](float x, float y) { return OnMouseDown(x, y); };
    mouseUp_ = [this](float x, float y) { return OnMouseUp(x, y); };
    mouseMove_ = [this](float x, float y) { return OnMouseDrag(x, y); };
    wheel_ = [this](float x, float y, float, float dy) { return OnMouseWheel(x, y, dy); };
    handler_.keyDown.Add(&keyDown_);
    handler_.keyUp.Add(&keyUp_);
    handler_.text.Add(&text_);
    handler_.leftButtonDown.Add(&mouseDown_);
    handler_.leftButtonUp.Add(&mouseUp_);
    handler_.pointerMove.Add(&mouseMove_);
    handler_.wheel.Add(&wheel_);
    // Uses the canvas fallback when there is no canvas yet: 480 / 3 gives 160. Draw only works the
    // height out again if it is zero or less.
    height = CanvasHeight() / 3;
    if (dispatcher_ != nullptr) dispatcher_->AddChild(kHandlerName, &handler_);
}

// The history is saved first, while the masking rules and the settings group it reads are still
// there.
Console::~Console() {
    SaveHistory();
    if (dispatcher_ != nullptr) {
        // Another handler may have been registered under the same name since; the child is removed
        // only if it is still this console's own.
        auto it = dispatcher_->Children().Find(kHandlerName);
        if (it != dispatcher_->Children().end() && it->value == &handler_)
            dispatcher_->RemoveChild(kHandlerName);
    }
    handler_.Reset();
    if (logFd_ != -1) ::close(logFd_);
}

uint64_t Console::Now() const {
    return view.nowMs ? view.nowMs() : 0;
}

void Console::Toggle() {
    open = !open;
    // Without a font Draw shows nothing, so opening then flips the flag but goes on through the
    // closing steps below. With a font, opening ends here and the focus is left alone.
    if (open && view.font != nullptr) {
        swallowNextCharacter = true;
        return;
    }
    CloseCompletion();
    SaveHistory();
    // Draw makes the snow anew when it next needs it, so each opening starts a fresh fall.
    snow.reset();
    // Nothing keeps the console focused: the focus goes back to the default handler.
    if (dispatcher_ != nullptr) dispatcher_->SetCurrent(dispatcher_->Fallback());
}

// Replaces the log, closing the former one even when the new one cannot be opened. An empty path
// just turns logging off and counts as success. Appending keeps what the file already holds, and a
// new file is readable by its owner alone.
bool Console::OpenLogFile(const std::string& path) {
    if (logFd_ != -1) ::close(logFd_);
    logFd_ = -1;
    if (path.empty()) return true;
    logFd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    return logFd_ != -1;
}

// Stores the row count and pixel height that the scroll bar and DrawOutput rely on. Without a font
// the line counts as one row of 12 pixels, and it keeps those figures until RewrapLines runs.
void Console::MeasureLine(ConsoleLine& line) const {
    if (view.font == nullptr) {
        line.wrappedLines = 1;
        line.wrappedHeight = 12;
        return;
    }
    int32_t count = 0;
    // The width must match the one DrawOutput gives its text box, the canvas less 20 pixels for
    // the scroll bar; otherwise the stored row count would differ from the rows drawn.
    const int32_t heightPx = MeasureWrappedTextHeightAndLineCount(
        count, line.text.data(), static_cast<int32_t>(line.text.size()), CanvasWidth() - 20, lineHeight,
        view.font->metrics, line.kind == console_kind::kMarkup ? 0 : 1);
    line.wrappedLines = std::max(count, 1);
    line.wrappedHeight = std::max(heightPx, lineHeight);
}

// Lines are stored newest first. The wrapped row and byte totals are kept in step with the list
// here, so each change to the list must adjust both.
void Console::AddLine(const std::string& text, int32_t kind) {
    ConsoleLine line;
    line.text = text;
    line.kind = kind;
    // A line can arrive before the first Draw, which is where the line height is otherwise set.
    if (view.font != nullptr && lineHeight == 0)
        lineHeight = FontAscent(view.font->metrics) + FontMaxDescent(view.font->metrics);
    MeasureLine(line);
    totalWrappedLines += line.wrappedLines;
    if (logFd_ != -1) {
        // The log takes the text up to its first NUL, while the console keeps the whole string.
        const size_t length = std::strlen(text.c_str());
        // A failing log loses only the log; the line is still kept.
        [[maybe_unused]] ssize_t a = ::write(logFd_, text.data(), length);
        [[maybe_unused]] ssize_t b = ::write(logFd_, "\n", 1);
    }
    // When the view is scrolled back, the offset grows by the new line's rows so that the text
    // being read does not move. At offset 0 the view follows the newest output.
    if (scrollOffset > 0) scrollOffset += line.wrappedLines;
    totalOutputBytes += static_cast<int32_t>(text.size());
    lines.push_front(std::move(line));
    // Drops the oldest lines until the total fits. A single line larger than the limit empties the
    // list entirely, itself included, so callers cannot count on the line they added being there.
    while (totalOutputBytes > kMaxOutputBytes && !lines.empty()) {
        totalOutputBytes -= static_cast<int32_t>(lines.back().text.size());
        totalWrappedLines -= lines.back().wrappedLines;
        lines.pop_back();
    }
}

void Console::Printf(int32_t kind, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The first pass only measures and uses up its argument list, so it works on a copy and leaves
    // `args` for the second pass.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A format that fails or yields nothing still adds an empty line. The size n + 1 lets
    // vsnprintf write its terminator over the one the string already has.
    std::string text(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), size_t(n) + 1, format, args);
    va_end(args);
    AddLine(text, kind);
}

void Console::ClearOutput() {
    lines.clear();
    totalWrappedLines = 0;
    totalOutputBytes = 0;
}

// Needed after the canvas width or the font changes, since the stored row counts are otherwise
// never measured again. The total is rebuilt from zero rather than adjusted.
void Console::RewrapLines() {
    totalWrappedLines = 0;
    for (ConsoleLine& line : lines) {
        MeasureLine(line);
        totalWrappedLines += line.wrappedLines;
    }
}

// Replaces each non-blank byte after the clear arguments with one '*'. The length and the blanks
// stay as they were, so caret and selection offsets into the input text also fit the masked copy
// in DrawInputText.
void Console::MaskSecretArguments(std::string& destination, const std::string& text) const {
    destination = text;
    // A text shorter than the shortest masked name cannot match a rule, which spares most lines
    // the lookup.
    if (shortestMaskedName == 0 || text.size() < size_t(shortestMaskedName)) return;
    const MaskedCommandRule* rule = FindExact(maskedCommands, CommandWord(text));
    if (rule == nullptr || rule->visibleArguments < 1) return;
    size_t at = CommandWord(text).size();  // the blank after the word
    // Moves `at` to the blank after each clear argument. With one clear argument, "login bob pw"
    // starts at 5, moves to 9, and comes out as "login bob **".
    for (int32_t k = 0; k < rule->visibleArguments; ++k) {
        size_t i = at + 1;
        while (i < text.size() && !IsBlank(text[i])) ++i;
        if (i >= text.size()) return;  // the text ends inside the clear arguments
        at = i;
    }
    for (size_t i = at; i < destination.size(); ++i)
        if (!IsBlank(destination[i])) destination[i] = '*';
}

// Inserting may move the whole table, so pointers from FindCommand do not survive a registration.
// A known name has its handler replaced and is not added twice.
void Console::RegisterCommand(const std::string& name, ConsoleHandler handler) {
    auto it = LowerBound(commands, name);
    if (it == commands.end() || it->name != name) it = commands.insert(it, ConsoleCommand{name, {}});
    it->handler = std::move(handler);
    // Registered again, a name keeps no mark from before.
    it->fromServer = false;
}

void Console::RegisterServerCommand(const std::string& name, ConsoleHandler handler) {
    RegisterCommand(name, std::move(handler));
    // The mark is set after the registration because RegisterCommand clears it. Only commands with
    // this mark can be run by ExecuteFromServer.
    LowerBound(commands, name)->fromServer = true;
}

void Console::RegisterMaskedCommand(const std::string& name, ConsoleHandler handler,
                                    int32_t visibleArguments) {
    RegisterCommand(name, std::move(handler));
    // A count of -1 registers the command without touching the masking rules.
    if (visibleArguments == -1) return;
    auto it = LowerBound(maskedCommands, name);
    if (it == maskedCommands.end() || it->name != name)
        it = maskedCommands.insert(it, MaskedCommandRule{name, 0});
    it->visibleArguments = visibleArguments;
    shortestMaskedName = std::min(shortestMaskedName, static_cast<int32_t>(name.size()));
}

void Console::ClearCommands() {
    commands.clear();
    maskedCommands.clear();
    // The largest int, so that the length test in MaskSecretArguments turns every text away until
    // a rule is added, and the next std::min takes that rule's length.
    shortestMaskedName = 2147483647;
    fallbackHandler = nullptr;
}

const ConsoleCommand* Console::FindCommand(const std::string& name) const {
    return FindExact(commands, name);
}

// Cuts the line to kMaxSplitBytes, trims it and takes the first word as the command. A word longer
// than kMaxWordBytes clears `ok`, with or without arguments after it. For example, `say "a b" c`
// gives the word `say` and the arguments `a b` and `c`.
ConsoleSplit Console::SplitCommandLine(const std::string& line) {
    ConsoleSplit out;
    const std::string text = TrimBlanks(line.substr(0, std::min(line.size(), size_t(kMaxSplitBytes))));
    if (text.empty()) return out;
    size_t blank = 0;
    while (blank < text.size() && !IsBlank(text[blank])) ++blank;
    if (blank == text.size()) {
        out.ok = text.size() <= size_t(kMaxWordBytes);
        if (out.ok) out.word = text;
        return out;
    }
    if (blank > size_t(kMaxWordBytes)) {
        out.ok = false;
        return out;
    }
    out.word = text.substr(0, blank);
    out.rest = text.substr(blank + 1);
    std::string rest = out.rest;
    size_t i = 0;
    while (true) {
        while (i < rest.size() && std::isspace(static_cast<unsigned char>(rest[i]))) ++i;
        if (i >= rest.size()) break;
        const char c = rest[i];
        // A quote counts only at the start of an argument: `a"b c"` splits into `a"b` and `c"`.
        // Either kind closes with its own match, so the other kind may stand inside, and an empty
        // pair gives an empty argument.
        if (c == '\'' || c == '"') {
            const size_t close = rest.find(c, i + 1);
            if (close == std::string::npos) {
                // An unclosed quote takes everything to the end as one argument, with the quote
                // itself kept.
                out.args.push_back(rest.substr(i));
                break;
            }
            out.args.push_back(rest.substr(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        size_t end = i;
        while (end < rest.size() && !IsBlank(rest[end])) ++end;
        out.args.push_back(rest.substr(i, end - i));
        if (end >= rest.size()) break;
        i = end + 1;
    }
    return out;
}

// The place is printed only when there is both a file name and a line number, as for lines from an
// include. The message goes through "%s" because it can hold typed text, whose percent signs must
// not act as a format.
void Console::PrintExecutionMessage(const std::string& message, const char* file, int32_t lineNumber) {
    if (file != nullptr && *file != '\0' && lineNumber != -1)
        Printf(console_kind::kError, "%s(%d): %s", file, lineNumber, message.c_str());
    else
        Printf(console_kind::kError, "%s", message.c_str());
}

// Looks in the command table first, then offers the line to the fallback, and reports an unknown
// command only when there is neither. The fallback gets the whole unsplit line, so it does its own
// parsing.
void Console::Execute(const std::string& line, bool generated, const char* file, int32_t lineNumber) {
    if (line.empty() || line[0] == '\0') return;
    const ConsoleSplit split = SplitCommandLine(line);
    if (!split.ok) {
        Printf(console_kind::kError, "%s", ConsoleExecutionErrorText(languageIndex));
        return;
    }
    completionIsLocal = false;
    if (split.word.empty()) return;
    if (const ConsoleCommand* command = FindCommand(split.word)) {
        if (command->handler) {
            // A handler may rebuild the table; it runs from its own copy.
            const ConsoleHandler handler = command->handler;
            handler(split.args);
        } else {
            PrintExecutionMessage(std::string(ConsoleExecutionErrorText(languageIndex)) + split.word, file,
                                  lineNumber);
        }
        return;
    }
    if (fallbackHandler) {
        const ConsoleFallback fallback = fallbackHandler;
        // Copied for the same reason as the handler above: the call may replace `fallbackHandler`.
        // The last argument is false to run the line; Complete passes true to ask for completions.
        fallback(line, generated, false);
        return;
    }
    PrintExecutionMessage(std::string(ConsoleUnknownCommandText(languageIndex)) + split.word, file,
                          lineNumber);
}

// Stricter than Execute: only a command marked for the server runs, and the fallback is never
// tried. The line is neither echoed nor recorded in the history.
void Console::ExecuteFromServer(const std::string& line) {
    if (line.empty() || line[0] == '\0') return;
    const ConsoleSplit split = SplitCommandLine(line);
    const ConsoleCommand* command = split.ok && !split.word.empty() ? FindCommand(split.word) : nullptr;
    if (command == nullptr || !command->fromServer || !command->handler) {
        // The word alone: the arguments may hold what must not be kept.
        Logger::Instance().Log("Server console line: the server may not run \"%s\"; refused",
                               split.ok ? split.word.c_str() : "");
        return;
    }
    completionIsLocal = false;
    const ConsoleHandler handler = command->handler;
    handler(split.args);
}

// The text is copied first because the command may change the input line while it runs. The echo
// is added before execution so that it stands above the command's own output.
void Console::SubmitInputLine(bool clear, const char* file, int32_t lineNumber) {
    const std::string text = input.text;
    if (text.empty()) return;
    std::string echo;
    MaskSecretArguments(echo, text);
    // The history keeps the line as typed, not the masked echo; SaveHistory passes over entries
    // whose command has a masking rule.
    history.Record(text);
    historyDirty = true;
    AddLine(echo, console_kind::kEcho);
    Execute(text, false, file, lineNumber);
    if (clear) ClearInputLine();
}

void Console::ClearInputLine() {
    input.Clear();
    if (history.index != -1) {
        // While an older entry is being browsed, the stash holds the line set aside. The swap
        // brings it back, so submitting a recalled entry does not lose it.
        std::swap(input, history.stash);
        history.stash.Clear();
    }
    history.prefix.clear();
    history.index = -1;
    history.highlight = 0;
}

// Trimming matters to RunQueueEntry, which compares the directives from the first byte on. Depth 0
// marks a line that came from no include.
void Console::QueueLine(const std::string& text, const std::string& file, int32_t lineNumber) {
    queue.push_back(ConsoleQueueEntry{TrimBlanks(text), file, lineNumber, 0});
}

// A requested completion takes the whole call, so the queue waits for the next one. At most one
// queue entry runs per call.
void Console::Update() {
    if (completionRequested) {
        completionRequested = false;
        Complete();
        return;
    }
    RunQueue();
}

void Console::RunQueue() {
    if (queue.empty()) {
        // A pause with nothing queued behind it is dropped here, so it does not hold up lines
        // queued later.
        resumeTime = 0;
        return;
    }
    if (resumeTime != 0) {
        if (Now() < resumeTime) return;
        resumeTime = 0;
    }
    // The entry leaves the queue before it runs, since an include pushes lines to the front and a
    // command may queue more.
    const ConsoleQueueEntry entry = std::move(queue.front());
    queue.pop_front();
    RunQueueEntry(entry);
}

void Console::RunQueueEntry(const ConsoleQueueEntry& entry) {
    const std::string& line = entry.line;
    if (line == "pause") {
        resumeTime = Now() + 5000;
        return;
    }
    if (line.compare(0, 6, "pause ") == 0) {
        const std::vector<std::string> words = SplitAt(line, " \t");
        if (words.size() >= 2) {
            const long seconds = std::strtol(words[1].c_str(), nullptr, 10);
            // Only 1 to 59 seconds are accepted, so "pause 5" waits 5000 ms; any other number, or
            // a word that is not a number, is skipped without a pause.
            if (seconds >= 1 && seconds <= 59) resumeTime = Now() + uint64_t(seconds) * 1000;
        }
        return;
    }
    if (line.compare(0, 8, "include ") != 0) {
        // Run as typed, with the user's own half-typed line kept aside.
        EditLine saved = std::move(input);
        input = EditLine{};
        input.text = line;
        input.caret = input.Length();
        SubmitInputLine(false, entry.file.c_str(), entry.lineNumber);
        input = std::move(saved);
        return;
    }
    Include(line.substr(8), entry.depth + 1);
}

// Puts a file's lines at the front of the queue instead of running them at once, so a pause inside
// the file works. Each nested include adds one to the depth, which ends files that include each
// other.
void Console::Include(const std::string& name, int32_t depth) {
    if (depth > kMaxIncludeDepth) {
        Printf(console_kind::kUsage, "Error reading %s: includes nest deeper than %d files", name.c_str(),
               kMaxIncludeDepth);
        return;
    }
    std::string path = name;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd == -1 && !includeDirectory.empty()) {
        path = includeDirectory;
        if (path.back() != '/' && path.back() != '\\') path += '/';
        path += name;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } else if (fd != -1) {
        // Opening "cfg/a.txt" by its own name makes "cfg" the directory to try next; a later
        // "b.txt" not found as given is then tried as "cfg/b.txt". A file found that second way
        // leaves the directory unchanged.
        const size_t cut = name.find_last_of("/\\:");
        includeDirectory = cut == std::string::npos ? std::string() : name.substr(0, cut);
    }
    auto report = [&](int error) {
        char buffer[256];
        // This form of strerror_r returns the message and may leave the buffer unused, so the
        // returned pointer is the one to read.
        const char* message = strerror_r(error, buffer, sizeof buffer);
        if (message != nullptr && *message != '\0')
            Printf(console_kind::kUsage, "Error reading %s: %s", name.c_str(), message);
        else
            Printf(console_kind::kUsage, "Error reading %s: Error (%d)", name.c_str(), error);
    };
    if (fd == -1) {
        report(errno);
        return;
    }
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size == -1 || ::lseek(fd, 0, SEEK_SET) == -1) {
        report(errno);
        ::close(fd);
        return;
    }
    if (size < 1 || size > kMaxFileBytes) {
        ::close(fd);
        return;
    }
    std::string contents(size_t(size), '\0');
    const ssize_t got = ::read(fd, contents.data(), contents.size());
    // Kept before close, which may overwrite errno.
    const int readError = errno;
    ::close(fd);
    if (got < 0) {
        report(readError);
        return;
    }
    if (got != size) return;
    const std::vector<std::string> fileLines = SplitAt(contents, "\r\n");
    // Pushing from last to first leaves the lines in file order, ahead of whatever was already
    // queued.
    for (size_t i = fileLines.size(); i-- > 0;)
        queue.push_front(
            ConsoleQueueEntry{TrimBlanks(fileLines[i]), path, static_cast<int32_t>(i + 1), depth});
}

void Console::Complete() {
    if (input.text.empty()) return;
    const ConsoleSplit split = SplitCommandLine(input.text);
    std::vector<std::string> matches;
    // Names are matched only while the caret is within the command word; past it the list stays
    // empty and only a fallback can complete.
    if (input.caret <= static_cast<int32_t>(split.word.size())) {
        for (const ConsoleCommand& command : commands)
            if (command.name.compare(0, split.word.size(), split.word) == 0) matches.push_back(command.name);
        std::sort(matches.begin(), matches.end());
    }
    completionIsLocal = true;
    // A fallback takes over completion entirely, and the matches collected above are then not
    // shown.
    if (fallbackHandler) {
        const ConsoleFallback fallback = fallbackHandler;
        fallback(input.text, false, true);
        return;
    }
    if (matches.empty()) return;
    if (matches.size() == 1) {
        input.text = matches[0];
        input.caret = std::min(static_cast<int32_t>(matches[0].size()), input.Length());
        if (input.anchor != -1) input.anchor = std::clamp(input.anchor, 0, input.Length());
        CloseCompletion();
        history.Reset();
        return;
    }
    // Shrinks the common length match by match: "mapload" and "mapsave" share "map", so a typed
    // "ma" grows to "map" before the list opens.
    size_t common = matches[0].size();
    for (const std::string& m : matches) {
        size_t k = 0;
        while (k < common && k < m.size() && m[k] == matches[0][k]) ++k;
        common = k;
    }
    // A longer shared beginning counts as none, which leaves the typed text as it is.
    if (common > 49) common = 0;
    if (input.text.size() < common) {
        input.text = matches[0].substr(0, common);
        input.caret = std::min(static_cast<int32_t>(common), input.Length());
        if (input.anchor != -1) input.anchor = std::clamp(input.anchor, 0, input.Length());
    }
    ShowCompletionList(std::move(matches), true);
    completionIsLocal = true;
}

void Console::CloseCompletion() {
    completion.reset();
    matchList.reset();
    descriptionLabel.reset();
}

void Console::ShowCompletionList(std::vector<std::string> matches, bool showHelp) {
    CloseCompletion();
    completion = WidgetPanel::Create(view.renderer, view.canvas);
    // Sorted here as well, since matches handed in by another caller may come in any order.
    std::sort(matches.begin(), matches.end());
    auto list = std::make_shared<WidgetList>("Matches", std::move(matches));
    list->maxRows = 10;
    list->selected = 0;
    matchList = list;
    completion->AddWidget(list);
    descriptionLabel = std::make_shared<WidgetLabel>("");
    descriptionLabel->wrapWidth = 350;
    descriptionLabel->growOnly = true;
    completion->AddWidget(descriptionLabel);
    completion->font = view.font;
    completion->root->ResetLayout();
    completion->scrollX = completion->scrollY = 0;
    // This text drawer places a text by its top, where the popup's rows want it.
    completion->textOffsetY = 0;
    if (showHelp) ShowCompletionHelp();
    history.Reset();
    // Set last, so that nothing done while building the popup can reach OnCompletionListEvent.
    list->callback = [this, showHelp](const WidgetEvent& e) { OnCompletionListEvent(e, showHelp); };
}

// Shows the help text for the selected match, or clears the label when there is none. The list is
// held weakly, so a closed popup makes this do nothing.
void Console::ShowCompletionHelp() {
    auto list = matchList.lock();
    if (!list || !descriptionLabel) return;
    auto it = serverHelp.find(list->GetSelectedText());
    descriptionLabel->name = it != serverHelp.end() ? it->second : std::string();
}

// The click is handled last because it closes the popup whose label the first step fills.
void Console::OnCompletionListEvent(const WidgetEvent& event, bool showHelp) {
    if (event.type == widget_event::kChanged && showHelp) ShowCompletionHelp();
    if (event.type == widget_event::kClick) ChooseCompletion();
}

void Console::ChooseCompletion() {
    auto list = matchList.lock();
    if (!list) return;
    std::string chosen;
    // Markup tags of a server's match are not typed.
    bool inTag = false;
    // "<b>map</b>" becomes "map", and the blank added afterwards lets arguments be typed straight
    // on. A '<' that is never closed drops the rest of the text.
    for (char c : list->GetSelectedText()) {
        if (c == '<') inTag = true;
        if (!inTag) chosen += c;
        if (c == '>') inTag = false;
    }
    chosen += ' ';
    input.text = chosen;
    input.caret = input.Length();
    if (input.anchor != -1) input.anchor = std::clamp(input.anchor, 0, input.Length());
    CloseCompletion();
    completionIsLocal = false;
}

void Console::SaveHistory() {
    if (!historyDirty) return;
    if (historyGroup_ != nullptr) {
        int32_t stored = 0;
        // Numbers the saved entries from the end of the list, at most kHistorySaved of them. A
        // skipped entry uses up no number: for a, b, c with b masked, key "0" holds c and key "1"
        // holds a.
        for (size_t i = history.entries.size(); i-- > 0 && stored < kHistorySaved;) {
            const std::string& entry = history.entries[i];
            if (FindExact(maskedCommands, CommandWord(entry)) != nullptr) continue;
            const std::string key = std::to_string(stored++);
            historyGroup_->Set(key.c_str(), entry.data(), static_cast<uint32_t>(entry.size()));
        }
    }
    historyDirty = false;
}

// Loading does not mark the history dirty, so unchanged entries are not written straight back.
void Console::LoadHistory(SettingsGroup& group) {
    LoadHistoryLines(group, history.entries);
}

}  // namespace kel
