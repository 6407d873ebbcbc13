// Post-install actions: the offers of the finish page, read from the
// installation description, and the ones the user ticked, carried out once
// the wizard has closed. A command names a file of the installed product,
// or a service of its table; one that would reach out of the installation
// directory is refused.
#include "wizard/wizard.h"
#include "description/description.h"
#include "base/messages.h"
#include "base/paths.h"
#include "services/services.h"
#include "engine/engine.h"
#include "base/log.h"
#include <shellapi.h>
#include <string.h>

namespace {
enum {
    kSectionSize = 4096,
    kLineLimit = 299,
    kExpandSize = 1024,
};
const size_t kTextLimit = sizeof(PostInstallEntry::command) - 1; // caption and command alike

enum RunAfterKind { kRunNothing, kRunShell, kRunService };

RunAfterKind runAfterKind(const char* command)
{
    if (command[0] == 'R' || command[0] == 'r')
        return kRunShell;
    if (command[0] == 'S' || command[0] == 's')
        return kRunService;
    return kRunNothing;
}

// "*1" becomes the installation directory; any other character after "*"
// vanishes with it, and a final "*" ends the text. 0 when the result would
// pass 1023 characters: a cut name would be another file.
int expandCommand(const char* command, char out[kExpandSize])
{
    size_t n = 0;
    for (const char* p = command; *p; p++) {
        const char* piece = p;
        size_t length = 1;
        if (*p == '*') {
            if (!p[1])
                break;
            if (*++p != '1')
                continue;
            piece = g_setup.installDir;
            length = strlen(piece);
        }
        if (n + length >= kExpandSize)
            return 0;
        memcpy(out + n, piece, length);
        n += length;
    }
    out[n] = 0;
    return 1;
}

// The file and the arguments of an expanded shell command: the whole text is
// the file, or the file stands in double quotes and the arguments follow
// after blanks, passed on as they are. 0 for an empty file, an unclosed quote
// or text glued to the closing quote.
int splitShellCommand(char* text, char** file, char** arguments)
{
    *file = text;
    *arguments = 0;
    if (*text != '"')
        return *text != 0;
    char* close = strchr(text + 1, '"');
    if (!close || close == text + 1 || (close[1] && close[1] != ' ' && close[1] != '\t'))
        return 0;
    *close = 0;
    *file = text + 1;
    char* rest = close + 1;
    while (*rest == ' ' || *rest == '\t')
        rest++;
    if (*rest)
        *arguments = rest;
    return 1;
}

// 1 when file is the full path of an entry below the installation directory:
// the directory as the setup holds it, then a relative path that stays below
// it and ends in a name. Nothing else reaches the shell, so no search path,
// other drive or share is ever consulted.
int insideInstallDir(const char* file)
{
    char base[SETUP_PATH_SIZE];
    lstrcpynA(base, g_setup.installDir, SETUP_PATH_SIZE - 1);
    AppendBackslash(base);
    size_t n = strlen(base);
    if (!n || strncmp(file, base, n))
        return 0;
    const char* relative = file + n;
    size_t length = strlen(relative);
    return length && relative[length - 1] != '\\' && RelativeStaysBelow(relative);
}

// In network mode the installation lies on another machine: its programs are
// not started on this one, its documents may still be opened.
int startsRemoteProgram(const char* command)
{
    char text[kExpandSize];
    char *file, *arguments;
    if (!g_setup.networkMode || runAfterKind(command) != kRunShell || !expandCommand(command + 1, text) ||
        !splitShellCommand(text, &file, &arguments))
        return 0;
    size_t n = strlen(file);
    return n >= 4 && !lstrcmpiA(file + n - 4, ".exe");
}

// The service of the product's table that name names (by the name of its
// description), or null. An offer to start any other service is not shown:
// the setup starts no service that is not its own.
const ServiceDescription* productService(const char* name)
{
    for (const ServiceTableEntry& e : g_setup.serviceTable)
        if (e.description && e.description->name && !lstrcmpiA(e.description->name, name))
            return e.description;
    return 0;
}

// 1 when the offer's file (a file of the installation it opens, a service's
// program) is in no chosen component and was not installed before: it
// belongs to a component left out, and the offer is not shown.
int targetLeftOut(const char* command)
{
    char text[kExpandSize];
    char *file, *arguments;
    if (runAfterKind(command) == kRunService) {
        const ServiceDescription* service = productService(command + 1);
        return service && setupServiceProgramSource(service, text) == SETUP_TARGET_MISSING;
    }
    return runAfterKind(command) == kRunShell && expandCommand(command + 1, text) &&
           splitShellCommand(text, &file, &arguments) && insideInstallDir(file) &&
           setupRunTargetSource(file) == SETUP_TARGET_MISSING;
}

// One offer, the text after the "=" of its line: caption|command.
void guiAddRunAfter(const char* text)
{
    const char* bar = strchr(text, '|');
    if (!bar || bar == text)
        return;
    const char* command = bar + 1;
    if (strlen(command) > kTextLimit) // cut, it would be another command
        return;
    if (startsRemoteProgram(command))
        return;
    if (command[0] == 'S' && !g_setup.installServices)
        return;
    if (runAfterKind(command) == kRunService && !productService(command + 1))
        return;
    if (targetLeftOut(command)) {
        setupLog("offer: left out %s (what it starts is in no chosen component and not installed)", command);
        return;
    }
    for (PostInstallEntry& entry : g_setup.runAfter) {
        if (entry.caption[0])
            continue;
        size_t n = (size_t)(bar - text) < kTextLimit ? (size_t)(bar - text) : kTextLimit;
        memcpy(entry.caption, text, n);
        entry.caption[n] = 0;
        strcpy(entry.command, command);
        return;
    }
}

void openInstalledFile(const char* command)
{
    char text[kExpandSize];
    char *file, *arguments;
    if (!expandCommand(command + 1, text) || !splitShellCommand(text, &file, &arguments)) {
        ReportError(setupFormat(Localized("guiRunAfterAction(): Invalid command (%s)!",
                                          "guiRunAfterAction(): Неверная команда (%s)!"),
                                command));
        return;
    }
    if (!insideInstallDir(file)) {
        ReportError(setupFormat(Localized("guiRunAfterAction(): The file (%s) is outside the installation directory!",
                                          "guiRunAfterAction(): Файл (%s) находится вне каталога установки!"),
                                file));
        return;
    }
    INT_PTR result = (INT_PTR)ShellExecuteA(0, "open", file, arguments, 0, SW_SHOWNORMAL);
    if (result <= 32)
        ReportError(setupFormat(Localized("ShellExecute(): Cannot open file (%s) %u!",
                                          "ShellExecute(): Ошибка открытия файла (%s) %u!"),
                                file, (unsigned)result));
}

void guiRunAfterAction(const PostInstallEntry& entry)
{
    switch (runAfterKind(entry.command)) {
    case kRunShell:
        openInstalledFile(entry.command);
        break;
    case kRunService: {
        // Only a service of the installation just made (or of the one it replaced).
        OwnServiceDirs own;
        setupOwnServiceDirs(&g_setup.targets, 0, &own);
        setupStartSvcByName(entry.command + 1, &own);
        break;
    }
    case kRunNothing:
        break;
    }
}
} // namespace

void guiLoadRunAfter()
{
    char section[kSectionSize];
    setupReadRunAfter(section, sizeof section);
    for (const char* line = section; *line; line += strlen(line) + 1) {
        if (strlen(line) > kLineLimit) // its command would be cut
            continue;
        const char* equals = strchr(line, '=');
        if (equals)
            guiAddRunAfter(equals + 1);
    }
}

void guiRunAfterActions()
{
    for (const PostInstallEntry& entry : g_setup.runAfter)
        if (entry.caption[0] && entry.selected)
            guiRunAfterAction(entry);
}
