// The command-line switches, their help box and the refusal of a switch that
// the setup does not take; the preparation tool that "-ip" runs at the end
// of start-up.
#include "driver/driver.h"
#include "base/log.h"
#include "base/messages.h"
#include "base/paths.h"
#include "engine/engine.h"
#include <errno.h>
#include <process.h>
#include <stdio.h>
#include <string.h>

namespace {
// Why a switch was refused; the text is made when it is shown, once the
// run's language is known (the language switch may come later on the line).
enum Refusal {
    REFUSED_NOT,
    REFUSED_UNKNOWN,
    REFUSED_NI_LETTER_CASE, // "-NI..." and the like: network mode is "-ni" in small letters
    REFUSED_NEEDS_VALUE,
    REFUSED_TAKES_NO_VALUE,
    REFUSED_BAD_VALUE,
    REFUSED_TOO_LONG,
    REFUSED_NOT_A_FULL_PATH,
    REFUSED_BAD_PATH,             // a full path that names another place than it reads (s_pathFault)
    REFUSED_FOREIGN,              // another installer's silent switch
    REFUSED_REMOVE_WITH_CHOICES,  // -remove with -dir, -components or -services
    REFUSED_REMOVE_WITH_NR,       // -remove with -nr
    REFUSED_SILENT_WITHOUT_NAME,  // -silent -ni: the selection dialog would be a window
    REFUSED_VERIFY_WITH,          // -verify with a switch that chooses what a run changes
    REFUSED_LOG_EXISTS,           // -log= names a file, a directory or a link that is there
    REFUSED_SAVE_WITH_SILENT,     // -save-answers with -silent: no page chooses anything
    REFUSED_SAVE_WITH_NETWORK,    // -save-answers with -ni: the directory is that machine's share
    REFUSED_FILE_EXISTS,          // -save-answers: a file stands at the path
    REFUSED_NO_DIRECTORY,         // -save-answers: the file's directory does not exist
    REFUSED_FILE_UNREADABLE,      // -answers: the file cannot be opened or read
    REFUSED_FILE_TOO_LARGE,       // -answers: larger than SETUP_ANSWER_FILE_BYTES
    REFUSED_FILE_NOT_ANSI,        // -answers: a NUL byte or a Unicode mark
    REFUSED_NOT_A_SWITCH,         // a line of an answer file that is no switch
    REFUSED_NOT_IN_ANSWER_FILE,   // -answers or -save-answers inside an answer file
};

enum { kShownArgumentChars = 200 };
Refusal s_refusal = REFUSED_NOT;
char s_refused[kShownArgumentChars + 1]; // the refused argument, cut for the message
const char* s_refusedForm;               // what the switch takes, for a value refused
int s_refusedLine;                       // the answer file's line of the refusal; 0: the command line

enum SwitchKind {
    SWITCH_FLAG,          // -name
    SWITCH_VALUE,         // -name=value
    SWITCH_FLAG_OR_VALUE, // either
};

// value: null for the flag form. Returns REFUSED_NOT when taken.
typedef Refusal (*StoreSwitch)(const char* value);

struct SwitchEntry {
    const char* name; // with its dash; letter case does not count
    SwitchKind kind;
    StoreSwitch store;
    const char* form; // as the help and a refusal show it
    const char* helpEnglish;
    const char* helpRussian;
};

PathFault s_pathFault; // why a path was refused, for REFUSED_BAD_PATH

// A full path as the setup writes it (base/paths.h tells the rules), so that
// what the later checks look at is the place itself. The faults that the
// first form of this check knew keep their text.
Refusal checkFullPath(const char* path, size_t capacity)
{
    PathFault fault = PathFormFault(path);
    if (fault == PATH_FAULT_EMPTY)
        return REFUSED_NEEDS_VALUE;
    if (fault == PATH_FAULT_NOT_FULL || fault == PATH_FAULT_CHARACTER || fault == PATH_FAULT_DOT_STEP)
        return REFUSED_NOT_A_FULL_PATH;
    if (fault != PATH_FAULT_NONE) {
        if (s_refusal == REFUSED_NOT) // the first refusal of the line is the one told
            s_pathFault = fault;
        return REFUSED_BAD_PATH;
    }
    if (strlen(path) >= capacity)
        return REFUSED_TOO_LONG;
    return REFUSED_NOT;
}

Refusal flag(int* field)
{
    *field = 1;
    return REFUSED_NOT;
}

Refusal storeHelp(const char*) { return flag(&g_setup.helpAsked); }
Refusal storeSilent(const char*) { return flag(&g_setup.unattended); }
Refusal storeInstprep(const char*) { return flag(&g_setup.runInstprep); }
Refusal storeNoCopy(const char*) { return flag(&g_setup.noCopy); }
Refusal storeEnglish(const char*) { return flag(&g_setup.forceEnglish); }
Refusal storeVerify(const char*) { return flag(&g_setup.verifyOnly); }
Refusal storeNoRemoval(const char*)
{
    g_setup.removalEnabled = 0;
    return REFUSED_NOT;
}

Refusal storeDir(const char* value)
{
    // A directory path holds at most 519 characters with its backslash.
    size_t length = strlen(value);
    Refusal refusal = checkFullPath(value, SETUP_PATH_SIZE - (length && value[length - 1] != '\\'));
    if (refusal == REFUSED_NOT)
        strcpy(g_setup.presetInstallDir, value);
    return refusal;
}

// Something stands at path: a file, a directory, or a link (a dangling one
// too, which FindFirstFile lists without following it).
int entryExists(const char* path)
{
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
        return 1;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    FindClose(search);
    return 1;
}

int s_logRefused; // a refused -log= keeps the log in its default place, whatever follows on the line

Refusal storeLog(const char* value)
{
    size_t length = strlen(value);
    Refusal refusal = checkFullPath(value, sizeof g_setup.logPath);
    if (refusal == REFUSED_NOT && value[length - 1] == '\\')
        refusal = REFUSED_NOT_A_FULL_PATH; // a directory, not a file
    // The log is never written into what is there; refused now, before the
    // run changes anything, rather than found when the log is opened.
    if (refusal == REFUSED_NOT && entryExists(value))
        refusal = REFUSED_LOG_EXISTS;
    if (refusal != REFUSED_NOT) {
        s_logRefused = 1;
        g_setup.logPath[0] = 0;
    } else if (!s_logRefused)
        strcpy(g_setup.logPath, value);
    return refusal;
}

// A file path with the rules of -log='s form.
Refusal storeFilePath(const char* value, char path[SETUP_PATH_SIZE])
{
    Refusal refusal = checkFullPath(value, SETUP_PATH_SIZE);
    if (refusal == REFUSED_NOT && value[strlen(value) - 1] == '\\')
        refusal = REFUSED_NOT_A_FULL_PATH;
    if (refusal == REFUSED_NOT)
        strcpy(path, value);
    return refusal;
}
Refusal storeAnswersFile(const char* value) { return storeFilePath(value, g_setup.answersPath); }
Refusal storeSaveAnswers(const char* value) { return storeFilePath(value, g_setup.saveAnswersPath); }

// Section names of the description, comma-separated: each one to 127
// letters, digits, '_', '-' or '.' (whether the package has them is the
// unattended run's to check).
Refusal storeComponents(const char* value)
{
    if (!value[0])
        return REFUSED_NEEDS_VALUE;
    if (strlen(value) >= sizeof g_setup.presetComponents)
        return REFUSED_TOO_LONG;
    for (const char* name = value;; name++) {
        size_t length = 0;
        for (; name[length] && name[length] != ','; length++) {
            char c = name[length];
            if (!IsAsciiLetterOrDigit(c) && c != '_' && c != '-' && c != '.')
                return REFUSED_BAD_VALUE;
        }
        if (length < 1 || length >= sizeof g_setup.components[0].name)
            return REFUSED_BAD_VALUE;
        name += length;
        if (!*name)
            break;
    }
    strcpy(g_setup.presetComponents, value);
    return REFUSED_NOT;
}

// "yes", "no" or "stop" in any letter case; SETUP_ANSWER_DEFAULT for anything else.
SetupAnswer readAnswer(const char* value)
{
    if (!_stricmp(value, "yes"))
        return SETUP_ANSWER_YES;
    if (!_stricmp(value, "no"))
        return SETUP_ANSWER_NO;
    if (!_stricmp(value, "stop"))
        return SETUP_ANSWER_STOP;
    return SETUP_ANSWER_DEFAULT;
}

// "yes" or "no" (no "stop": no question is asked) into *field as 1 or 0.
Refusal storeYesNo(const char* value, int* field)
{
    SetupAnswer answer = readAnswer(value);
    if (answer != SETUP_ANSWER_YES && answer != SETUP_ANSWER_NO)
        return REFUSED_BAD_VALUE;
    *field = answer == SETUP_ANSWER_YES;
    return REFUSED_NOT;
}

Refusal storeServices(const char* value) { return storeYesNo(value, &g_setup.presetServices); }

Refusal storeRemove(const char* value)
{
    if (!value)
        g_setup.presetRemoval = 1;
    else if (!_stricmp(value, "full"))
        g_setup.presetRemoval = 2;
    else
        return REFUSED_BAD_VALUE;
    return REFUSED_NOT;
}

Refusal storeDowngrade(const char* value) { return storeYesNo(value, &g_setup.presetDowngrade); }

template <SetupQuestion question>
Refusal storeAnswer(const char* value)
{
    SetupAnswer answer = readAnswer(value);
    if (answer == SETUP_ANSWER_DEFAULT)
        return REFUSED_BAD_VALUE;
    g_setup.answers[question] = (unsigned char)answer;
    return REFUSED_NOT;
}

#define ANSWER_FORM "yes|no|stop"

// The in-use question also takes "restart": the new file waits beside the
// one in use and takes its place at the next restart.
Refusal storeInUse(const char* value)
{
    if (_stricmp(value, "restart"))
        return storeAnswer<SETUP_ASK_IN_USE>(value);
    g_setup.answers[SETUP_ASK_IN_USE] = (unsigned char)SETUP_ANSWER_RESTART;
    return REFUSED_NOT;
}

// The switches besides "-ni", which is matched on its own (letter case counts
// there and a machine name follows without "="). The answer switches are those
// of the questions an administrator decides beforehand; the retries of a stop
// and of a rename have none (Yes would repeat without end where nobody
// watches), and the question about a full removal is answered by -remove=full.
constexpr SwitchEntry kSwitches[] = {
    {"-?", SWITCH_FLAG, storeHelp, "-?", "this list", "этот список"},
    {"-help", SWITCH_FLAG, storeHelp, "-help", "this list", "этот список"},
    {SETUP_SILENT_SWITCH, SWITCH_FLAG, storeSilent, SETUP_SILENT_SWITCH, "no window at all; the questions take their answers",
     "без окон; на вопросы отвечают ключи ответов"},
    {"-dir", SWITCH_VALUE, storeDir, "-dir=PATH", "the installation directory", "каталог установки"},
    {"-components", SWITCH_VALUE, storeComponents, "-components=NAME[,NAME...]",
     "the components to install (section names)", "устанавливаемые компоненты (имена разделов)"},
    {"-services", SWITCH_VALUE, storeServices, "-services=yes|no", "install the services",
     "устанавливать службы"},
    {SETUP_REMOVE_SWITCH, SWITCH_FLAG_OR_VALUE, storeRemove, SETUP_REMOVE_SWITCH "[=full]", "remove the installation (full: with its data)",
     "удалить установку (full: вместе с данными)"},
    {"-log", SWITCH_VALUE, storeLog, "-log=PATH", "the log file", "файл журнала"},
    {"-upgrade", SWITCH_VALUE, storeAnswer<SETUP_ASK_UPGRADE>, "-upgrade=" ANSWER_FORM, "upgrade an older version",
     "обновлять старую версию"},
    {"-downgrade", SWITCH_VALUE, storeDowngrade, "-downgrade=yes|no",
     "unattended: install over a newer version (newer files replaced)",
     "без окон: установка поверх более новой версии (с заменой более новых файлов)"},
    {"-data", SWITCH_VALUE, storeAnswer<SETUP_ASK_DATA>, "-data=" ANSWER_FORM,
     "the upgrade library's question about the data", "вопрос библиотеки обновления о данных"},
    {"-stopservices", SWITCH_VALUE, storeAnswer<SETUP_ASK_STOP_SERVICES>, "-stopservices=" ANSWER_FORM,
     "stop the running services", "останавливать работающие службы"},
    {"-programs", SWITCH_VALUE, storeAnswer<SETUP_ASK_PROGRAMS>, "-programs=" ANSWER_FORM,
     "programs still running: look again", "программы ещё работают: проверить снова"},
    {"-createdir", SWITCH_VALUE, storeAnswer<SETUP_ASK_CREATE_DIR>, "-createdir=" ANSWER_FORM,
     "create the installation directory", "создавать каталог установки"},
    {"-newer", SWITCH_VALUE, storeAnswer<SETUP_ASK_NEWER_FILE>, "-newer=" ANSWER_FORM,
     "overwrite installed files that are newer", "заменять установленные более новые файлы"},
    {"-inuse", SWITCH_VALUE, storeInUse, "-inuse=" ANSWER_FORM "|restart",
     "a file in use: try again (restart: then replace it at the next restart)",
     "файл занят: повторить (restart: затем заменить при перезагрузке)"},
    {"-ip", SWITCH_FLAG, storeInstprep, "-ip", "run the preparation tool", "запустить программу подготовки"},
    {"-nc", SWITCH_FLAG, storeNoCopy, "-nc", "trial copy into D:\\TEMP\\", "пробное копирование в D:\\TEMP\\"},
    {"-en", SWITCH_FLAG, storeEnglish, "-en", "English texts", "тексты на английском"},
    {"-nr", SWITCH_FLAG, storeNoRemoval, "-nr", "removal as a dry run", "пробное удаление (ничего не удаляется)"},
    {"-verify", SWITCH_FLAG, storeVerify, "-verify", "compare the installation with this setup, change nothing",
     "сравнить установку с этой программой установки, ничего не меняя"},
    {SETUP_ANSWERS_SWITCH, SWITCH_VALUE, storeAnswersFile, SETUP_ANSWERS_SWITCH "=PATH",
     "take switches from the file PATH, one a line (the command line wins)",
     "взять ключи из файла PATH, по одному в строке (командная строка важнее)"},
    {SETUP_SAVE_ANSWERS_SWITCH, SWITCH_VALUE, storeSaveAnswers, SETUP_SAVE_ANSWERS_SWITCH "=PATH",
     "write the choices of this run to the new file PATH", "записать выбор этого запуска в новый файл PATH"},
};

// The answer switch of each question that has one, as the answer file
// writes it; the table above is checked to hold each name.
struct AnswerSwitch {
    SetupQuestion question;
    const char* name;
};
constexpr AnswerSwitch kAnswerSwitches[] = {
    {SETUP_ASK_UPGRADE, "-upgrade"},   {SETUP_ASK_DATA, "-data"},         {SETUP_ASK_STOP_SERVICES, "-stopservices"},
    {SETUP_ASK_PROGRAMS, "-programs"}, {SETUP_ASK_CREATE_DIR, "-createdir"}, {SETUP_ASK_NEWER_FILE, "-newer"},
    {SETUP_ASK_IN_USE, "-inuse"},
};

constexpr char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

constexpr int sameIgnoringCase(const char* a, const char* b)
{
    for (; *a && *b; a++, b++)
        if (lowerAscii(*a) != lowerAscii(*b))
            return 0;
    return *a == *b;
}

// No name of the table begins with "-ni" in any letter case (the rest of
// such an argument is a machine's name, or the refusal of "-NI"), and no two
// names are the same.
constexpr int switchNamesAreApart()
{
    constexpr size_t count = sizeof kSwitches / sizeof kSwitches[0];
    for (size_t i = 0; i < count; i++) {
        const char* n = kSwitches[i].name;
        if (n[0] == '-' && lowerAscii(n[1]) == 'n' && lowerAscii(n[2]) == 'i')
            return 0;
        for (size_t j = i + 1; j < count; j++)
            if (sameIgnoringCase(n, kSwitches[j].name))
                return 0;
    }
    return 1;
}
static_assert(switchNamesAreApart(), "a switch name takes -ni or repeats another");

constexpr int answerSwitchesAreInTheTable()
{
    for (const AnswerSwitch& answer : kAnswerSwitches) {
        int found = 0;
        for (const SwitchEntry& entry : kSwitches)
            found = found || (sameIgnoringCase(answer.name, entry.name) && entry.kind == SWITCH_VALUE);
        if (!found)
            return 0;
    }
    return 1;
}
static_assert(answerSwitchesAreInTheTable(), "an answer switch of a question is not in the switch table");

// The silent switches of other installers, after their '/' (or a dash):
// refused with a word about -silent, whatever the letter case.
const char* const kForeignSilent[] = {"s", "silent", "verysilent", "q", "qn", "quiet", "passive"};

int isForeignSilentSwitch(const char* argument)
{
    if (argument[0] != '/' && argument[0] != '-')
        return 0;
    const char* word = argument + 1;
    for (const char* foreign : kForeignSilent)
        if (!_stricmp(word, foreign) && (argument[0] == '/' || strcmp(foreign, "silent")))
            return 1;
    // The destination switch that comes with "/S".
    return argument[0] == '/' && (word[0] == 'D' || word[0] == 'd') && word[1] == '=';
}

int refuse(const char* argument, Refusal why, const char* form = 0)
{
    if (s_refusal == REFUSED_NOT) { // the first refusal of the line is the one told
        s_refusal = why;
        lstrcpynA(s_refused, argument, sizeof s_refused);
        s_refusedForm = form;
    }
    return 0;
}

// What -verify goes with: it only reads, so only the switches that say how
// and where a run reads and tells; every other one (those of later
// versions too) chooses a change and is refused.
const char* const kWithVerify[] = {"-verify", SETUP_SILENT_SWITCH, "-log", "-en", "-?", "-help"};

// The first switch on the line that -verify does not go with; null when none.
const char* switchBesideVerify(int count, char** arguments)
{
    for (int i = 1; i < count; i++) {
        const char* argument = arguments[i];
        if (!argument || argument[0] != '-' || !strncmp(argument, "-ni", 3))
            continue;
        const char* equals = strchr(argument, '=');
        size_t nameLength = equals ? (size_t)(equals - argument) : strlen(argument);
        int goes = 0;
        for (const char* name : kWithVerify)
            goes = goes || (strlen(name) == nameLength && !_strnicmp(argument, name, nameLength));
        if (!goes)
            return argument;
    }
    return 0;
}

// The argument names the switch name ("-answers" matches "-answers=..." in any letter case).
int isSwitchNamed(const char* argument, const char* name)
{
    size_t length = strlen(name);
    return argument && !_strnicmp(argument, name, length) && (!argument[length] || argument[length] == '=');
}

// A line of an answer file, as long as the longest switch value allows and some.
enum { kAnswerLineChars = 2047 };

// The answer file's text in memory: read whole, refused when it is larger
// than the limit.
int readAnswerFile(const char* argument, const char* path, char** text, size_t* length)
{
    *text = 0;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    if (file == INVALID_HANDLE_VALUE)
        return refuse(argument, REFUSED_FILE_UNREADABLE);
    DWORD high = 0, size = GetFileSize(file, &high);
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        CloseHandle(file);
        return refuse(argument, REFUSED_FILE_UNREADABLE);
    }
    if (high || size > SETUP_ANSWER_FILE_BYTES) {
        CloseHandle(file);
        return refuse(argument, REFUSED_FILE_TOO_LARGE);
    }
    static char s_text[SETUP_ANSWER_FILE_BYTES];
    DWORD read = 0;
    BOOL ok = ReadFile(file, s_text, size, &read, 0);
    CloseHandle(file);
    if (!ok || read != size)
        return refuse(argument, REFUSED_FILE_UNREADABLE);
    *text = s_text;
    *length = size;
    return 1;
}

int appendLine(char* text, size_t capacity, const char* line)
{
    size_t used = strlen(text), length = strlen(line);
    if (used + length + 2 > capacity)
        return 0;
    memcpy(text + used, line, length);
    text[used + length] = '\n';
    text[used + length + 1] = 0;
    return 1;
}
// -save-answers= names a new file in a directory that is there, and goes
// with a run that shows its pages; told before anything is looked at, so
// that the run's choices are not lost at its end.
int acceptSaveAnswersPath()
{
    const char* path = g_setup.saveAnswersPath;
    if (!path[0])
        return 1;
    char argument[SETUP_PATH_SIZE + sizeof SETUP_SAVE_ANSWERS_SWITCH];
    wsprintfA(argument, "%s=%s", SETUP_SAVE_ANSWERS_SWITCH, path);
    if (g_setup.unattended)
        return refuse(argument, REFUSED_SAVE_WITH_SILENT);
    if (g_setup.networkMode)
        return refuse(argument, REFUSED_SAVE_WITH_NETWORK);
    if (entryExists(path)) // a file, a directory or a link, dangling or not
        return refuse(argument, REFUSED_FILE_EXISTS);
    char dir[SETUP_PATH_SIZE];
    lstrcpynA(dir, path, sizeof dir);
    char* slash = strrchr(dir, '\\');
    if (slash)
        slash[slash - dir == (int)PathRootLength(dir) - 1 ? 1 : 0] = 0;
    DWORD attributes = GetFileAttributesA(dir);
    if (!slash || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return refuse(argument, REFUSED_NO_DIRECTORY);
    return 1;
}
} // namespace

const char* setupAnswerSwitchName(SetupQuestion question)
{
    for (const AnswerSwitch& answer : kAnswerSwitches)
        if (answer.question == question)
            return answer.name;
    return 0;
}

int setupParseOption(const char* argument)
{
    if (!argument)
        return 1;
    if (isForeignSilentSwitch(argument))
        return refuse(argument, REFUSED_FOREIGN);
    if (argument[0] != '-')
        return 1; // not a switch: ignored, as always
    if (!strncmp(argument, "-ni", 3)) { // letter case counts here
        g_setup.networkMode = 1;
        if (argument[3]) { // a bare "-ni" keeps a name given before
            strncpy(g_setup.remoteMachine, argument + 3, sizeof g_setup.remoteMachine - 1);
            g_setup.remoteMachine[sizeof g_setup.remoteMachine - 1] = 0;
        }
        return 1;
    }
    if (!_strnicmp(argument, "-ni", 3))
        return refuse(argument, REFUSED_NI_LETTER_CASE);
    const char* equals = strchr(argument, '=');
    size_t nameLength = equals ? (size_t)(equals - argument) : strlen(argument);
    for (const SwitchEntry& entry : kSwitches) {
        if (strlen(entry.name) != nameLength || _strnicmp(argument, entry.name, nameLength))
            continue;
        if (!equals && entry.kind == SWITCH_VALUE)
            return refuse(argument, REFUSED_NEEDS_VALUE, entry.form);
        if (equals && entry.kind == SWITCH_FLAG)
            return refuse(argument, REFUSED_TAKES_NO_VALUE, entry.form);
        if (equals && !equals[1])
            return refuse(argument, REFUSED_NEEDS_VALUE, entry.form);
        Refusal refusal = entry.store(equals ? equals + 1 : 0);
        return refusal == REFUSED_NOT ? 1 : refuse(argument, refusal, entry.form);
    }
    return refuse(argument, REFUSED_UNKNOWN);
}

int setupParseAnswerText(const char* text, size_t length)
{
    if (length >= 3 && !memcmp(text, "\xEF\xBB\xBF", 3)) // the mark of UTF-8
        return refuse(g_setup.answersPath, REFUSED_FILE_NOT_ANSI);
    if (memchr(text, 0, length)) // UTF-16, or no text at all
        return refuse(g_setup.answersPath, REFUSED_FILE_NOT_ANSI);
    int taken = 1, number = 0, verifying = g_setup.verifyOnly;
    for (const char* at = text; at < text + length;) {
        const char* end = (const char*)memchr(at, '\n', text + length - at);
        size_t lineLength = (end ? end : text + length) - at;
        const char* line = at;
        at += lineLength + 1;
        number++;
        if (lineLength && line[lineLength - 1] == '\r')
            lineLength--;
        if (!lineLength || line[0] == ';' || line[0] == '#')
            continue;
        char argument[kAnswerLineChars + 1];
        lstrcpynA(argument, line, (int)(lineLength < sizeof argument ? lineLength + 1 : sizeof argument));
        int first = s_refusal == REFUSED_NOT;
        if (lineLength > kAnswerLineChars)
            taken = refuse(argument, REFUSED_TOO_LONG);
        else if (argument[0] != '-') // another installer's switch is refused as such
            taken = setupParseOption(argument) ? refuse(argument, REFUSED_NOT_A_SWITCH) : 0;
        else if (isSwitchNamed(argument, SETUP_ANSWERS_SWITCH) || isSwitchNamed(argument, SETUP_SAVE_ANSWERS_SWITCH))
            taken = refuse(argument, REFUSED_NOT_IN_ANSWER_FILE);
        else if (!setupParseOption(argument))
            taken = 0;
        else if (g_setup.verifyOnly && !verifying) // a comparison is asked for where it runs, not replayed
            taken = refuse(argument, REFUSED_NOT_IN_ANSWER_FILE);
        if (first && s_refusal != REFUSED_NOT)
            s_refusedLine = number;
    }
    return taken;
}

int setupParseCommandLine(int count, char** arguments)
{
    setupForgetSwitchRefusal();
    int taken = 1;
    // The answer file's lines come first: a switch given again on the
    // command line is a later one, and the later one counts.
    for (int i = 1; i < count; i++)
        if (isSwitchNamed(arguments[i], SETUP_ANSWERS_SWITCH) && !setupParseOption(arguments[i]))
            taken = 0;
    if (taken && g_setup.answersPath[0]) {
        char* text;
        size_t length;
        char argument[SETUP_PATH_SIZE + sizeof SETUP_ANSWERS_SWITCH];
        wsprintfA(argument, "%s=%s", SETUP_ANSWERS_SWITCH, g_setup.answersPath);
        taken = readAnswerFile(argument, g_setup.answersPath, &text, &length) && setupParseAnswerText(text, length);
    }
    for (int i = 1; i < count; i++) // the first is the program itself
        if (!setupParseOption(arguments[i]))
            taken = 0;
    if (!taken)
        return 0;
    if (g_setup.presetRemoval &&
        (g_setup.presetInstallDir[0] || g_setup.presetComponents[0] || g_setup.presetServices >= 0))
        return refuse("-remove", REFUSED_REMOVE_WITH_CHOICES);
    if (g_setup.presetRemoval && !g_setup.removalEnabled)
        return refuse("-remove", REFUSED_REMOVE_WITH_NR);
    const char* beside = g_setup.verifyOnly ? switchBesideVerify(count, arguments) : 0;
    if (beside)
        return refuse(beside, REFUSED_VERIFY_WITH);
    if (g_setup.unattended && g_setup.networkMode && !g_setup.remoteMachine[0])
        return refuse("-ni", REFUSED_SILENT_WITHOUT_NAME);
    return acceptSaveAnswersPath();
}

void setupRefuseLogThere()
{
    char argument[SETUP_PATH_SIZE + 8];
    wsprintfA(argument, "-log=%s", g_setup.logPath);
    refuse(argument, REFUSED_LOG_EXISTS);
    s_logRefused = 1;
    g_setup.logPath[0] = 0;
}

void setupForgetSwitchRefusal()
{
    s_refusal = REFUSED_NOT;
    s_refused[0] = 0;
    s_refusedForm = 0;
    s_refusedLine = 0;
    s_pathFault = PATH_FAULT_NONE;
    s_logRefused = 0;
}

namespace {
const char* refusalText()
{
    const char* form = s_refusedForm ? s_refusedForm : "";
    switch (s_refusal) {
    case REFUSED_NOT:
        return 0;
    case REFUSED_UNKNOWN:
        return setupFormat(Localized("Unknown switch '%s'.\nThe switches: -help.",
                                     "Неизвестный ключ '%s'.\nСписок ключей: -help."),
                           s_refused);
    case REFUSED_NI_LETTER_CASE:
        return setupFormat(Localized("Unknown switch '%s': network installation is -ni, in small letters.",
                                     "Неизвестный ключ '%s': сетевая установка - ключ -ni, строчными буквами."),
                           s_refused);
    case REFUSED_NEEDS_VALUE:
        return setupFormat(Localized("The switch '%s' needs a value: %s.", "Ключу '%s' нужно значение: %s."),
                           s_refused, form);
    case REFUSED_TAKES_NO_VALUE:
        return setupFormat(Localized("The switch '%s' takes no value: %s.", "Ключ '%s' не имеет значения: %s."),
                           s_refused, form);
    case REFUSED_BAD_VALUE:
        return setupFormat(Localized("Wrong value in '%s': %s.", "Недопустимое значение в '%s': %s."), s_refused,
                           form);
    case REFUSED_TOO_LONG:
        return setupFormat(Localized("The value of '%s' is too long.", "Значение '%s' слишком длинное."),
                           s_refused);
    case REFUSED_NOT_A_FULL_PATH:
        return setupFormat(Localized("The path in '%s' is no full path (C:\\... or \\\\server\\share\\..., "
                                     "without . or .. and without * ? \" < > | / :).",
                                     "Путь в '%s' не является полным путём (C:\\... или \\\\сервер\\ресурс\\..., "
                                     "без . и .., без * ? \" < > | / :)."),
                           s_refused);
    case REFUSED_BAD_PATH:
        return setupFormat(Localized("The path in '%s' is refused: %s.", "Путь в '%s' недопустим: %s."), s_refused,
                           PathFaultText(s_pathFault));
    case REFUSED_FOREIGN:
        return setupFormat(Localized("'%s' is a switch of another installer: this setup runs without windows "
                                     "with -silent.",
                                     "'%s' - ключ другой программы установки: без окон эта программа "
                                     "установки работает с ключом -silent."),
                           s_refused);
    case REFUSED_REMOVE_WITH_CHOICES:
        return Localized("-remove does not go with -dir, -components or -services.",
                         "Ключ -remove несовместим с -dir, -components и -services.");
    case REFUSED_REMOVE_WITH_NR:
        return Localized("-remove does not go with -nr.", "Ключ -remove несовместим с -nr.");
    case REFUSED_VERIFY_WITH:
        return setupFormat(Localized("-verify does not go with '%s': it compares and changes nothing (with -silent, "
                                     "-log, -en and -ni only).",
                                     "Ключ -verify несовместим с '%s': он только сравнивает и ничего не меняет "
                                     "(допустимы лишь -silent, -log, -en и -ni)."),
                           s_refused);
    case REFUSED_LOG_EXISTS:
        return setupFormat(Localized("What '%s' names is there already: the log is written into a new file only; "
                                     "this run's log is in the default place.",
                                     "То, что называет '%s', уже существует: журнал пишется только в новый файл; "
                                     "журнал этого запуска - в обычном месте."),
                           s_refused);
    case REFUSED_SILENT_WITHOUT_NAME:
        return Localized("With -silent, -ni needs the machine's name: -niNAME.",
                         "С ключом -silent ключу -ni нужно имя машины: -niИМЯ.");
    case REFUSED_SAVE_WITH_SILENT:
        return setupFormat(Localized("'%s' keeps the choices of the pages: it does not go with -silent.",
                                     "'%s' сохраняет выбор на страницах: этот ключ несовместим с -silent."),
                           s_refused);
    case REFUSED_SAVE_WITH_NETWORK:
        return setupFormat(Localized("'%s' does not go with -ni: the directory of a network run is a share of "
                                     "its machine, which a replay elsewhere must not take.",
                                     "'%s' несовместим с -ni: каталог сетевой установки - общий ресурс её "
                                     "машины, и повтор на другой машине не должен его брать."),
                           s_refused);
    case REFUSED_FILE_EXISTS:
        return setupFormat(Localized("The file in '%s' exists: the answers are written only into a new file.",
                                     "Файл в '%s' уже существует: ответы записываются только в новый файл."),
                           s_refused);
    case REFUSED_NO_DIRECTORY:
        return setupFormat(Localized("The directory of the file in '%s' does not exist.",
                                     "Каталог файла в '%s' не существует."),
                           s_refused);
    case REFUSED_FILE_UNREADABLE:
        return setupFormat(Localized("The answer file in '%s' cannot be read.",
                                     "Невозможно прочитать файл ответов в '%s'."),
                           s_refused);
    case REFUSED_FILE_TOO_LARGE:
        return setupFormat(Localized("The answer file in '%s' is larger than %u bytes.",
                                     "Файл ответов в '%s' больше %u байт."),
                           s_refused, (unsigned)SETUP_ANSWER_FILE_BYTES);
    case REFUSED_FILE_NOT_ANSI:
        return setupFormat(Localized("The answer file %s is no text of the ANSI code page (a NUL byte or a "
                                     "Unicode mark): save it as ANSI text.",
                                     "Файл ответов %s не является текстом в кодировке ANSI (нулевой байт или "
                                     "метка Unicode): сохраните его как текст ANSI."),
                           s_refused);
    case REFUSED_NOT_A_SWITCH:
        return setupFormat(Localized("'%s' is no switch: a line of an answer file holds one switch, a comment "
                                     "(; or #) or nothing.",
                                     "'%s' - не ключ: строка файла ответов содержит один ключ, комментарий "
                                     "(; или #) или ничего."),
                           s_refused);
    case REFUSED_NOT_IN_ANSWER_FILE:
        return setupFormat(Localized("'%s' cannot be in an answer file.", "'%s' не может быть в файле ответов."),
                           s_refused);
    }
    return 0;
}
} // namespace

const char* setupSwitchRefusal()
{
    const char* text = refusalText();
    if (!text || !s_refusedLine)
        return text;
    static char s_inner[SETUP_MESSAGE_CHARS + 1];
    lstrcpynA(s_inner, text, sizeof s_inner);
    return setupFormat(Localized("The answer file %s, line %d: %s", "Файл ответов %s, строка %d: %s"),
                       g_setup.answersPath, s_refusedLine, s_inner);
}

const char* setupSwitchHelp()
{
    static char s_help[4096];
    s_help[0] = 0;
    appendLine(s_help, sizeof s_help,
               Localized("The switches of the setup (letter case does not count, except in -ni):",
                         "Ключи программы установки (регистр букв не важен, кроме -ni):"));
    char line[256];
    for (const SwitchEntry& entry : kSwitches) {
        if (!strcmp(entry.name, "-?"))
            continue; // shown with -help
        const char* form = !strcmp(entry.name, "-help") ? "-help, -?" : entry.form;
        _snprintf(line, sizeof line - 1, "%s   %s", form, Localized(entry.helpEnglish, entry.helpRussian));
        line[sizeof line - 1] = 0;
        appendLine(s_help, sizeof s_help, line);
        if (!strcmp(entry.name, "-nc"))
            appendLine(s_help, sizeof s_help,
                       Localized("-niNAME, -ni   network installation on the machine NAME (or chosen)",
                                 "-niИМЯ, -ni   сетевая установка на машину ИМЯ (или выбранную)"));
    }
    appendLine(s_help, sizeof s_help,
               Localized("stop: the question ends the run (214). A refused switch ends it with 120.",
                         "stop: вопрос завершает запуск (214). Недопустимый ключ завершает его с кодом 120."));
    return s_help;
}

int setupAnswerHelp()
{
    if (!g_setup.helpAsked)
        return 1;
    const char* help = setupSwitchHelp();
    if (g_setup.unattended)
        setupLog("%s", help);
    else
        ShowBox(help, "SETUP", MB_OK | MB_ICONINFORMATION, BOX_UNOWNED);
    return 0;
}

int setupRunInstprep()
{
    if (!g_setup.runInstprep)
        return 1;
    const char* const args[] = {"instprep.exe", "-ni0", "-sy1", 0};
    // Started and awaited in two calls: a waiting spawn gives -1 both for a
    // tool that could not start and for one that returned -1.
    errno = 0;
    intptr_t process = _spawnvp(_P_NOWAIT, "instprep.exe", args);
    if (process == -1) {
        ReportError(setupFormat("Cannot start INSTPREP (errno=%d)!\n", errno));
        return 0;
    }
    DWORD code = 1;
    WaitForSingleObject((HANDLE)process, INFINITE);
    GetExitCodeProcess((HANDLE)process, &code);
    CloseHandle((HANDLE)process);
    if (code != 0) {
        ReportError(setupFormat("INSTPREP returned %d!\n", (int)code));
        return 0;
    }
    return 1;
}
