// The answer file that "-save-answers=" writes at the end of an interactive
// run: the destination, the components, the services box, the removal and
// the user's answer to every question asked, as the switches that replay them.
#include "driver/driver.h"
#include "base/log.h"
#include "description/description.h"
#include "base/messages.h"
#include "base/paths.h"
#include "engine/engine.h"
#include "package/entries.h"
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {
struct Text {
    char* at;
    size_t size, used;
    int fits;
};

// One line with its CR LF; a line that does not fit spoils the text.
void line(Text* text, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    size_t room = text->size - text->used;
    int n = room > 2 ? _vsnprintf(text->at + text->used, room - 2, format, args) : -1;
    va_end(args);
    if (n < 0 || (size_t)n + 2 >= room) {
        text->fits = 0;
        return;
    }
    text->used += n;
    memcpy(text->at + text->used, "\r\n", 3);
    text->used += 2;
}

// Every component installed, those that cannot be chosen too: with a name
// given, a replay chooses exactly the named ones, so a run that left every
// offered component out still names what it installed.
void components(Text* text, const ComponentRecord* list)
{
    char names[1024] = "";
    for (const ComponentRecord* c = list; c && c->name[0]; c++) {
        if (!c->selected)
            continue;
        size_t used = strlen(names);
        if (used + (used ? 1 : 0) + strlen(c->name) >= sizeof names) {
            text->fits = 0;
            return;
        }
        wsprintfA(names + used, "%s%s", used ? "," : "", c->name);
    }
    if (names[0])
        line(text, "-components=%s", names);
    else if (list && list->name[0])
        line(text, "%s",
             Localized("; No component was chosen: -components cannot say so, a replay takes the page's first choice.",
                       "; Не выбран ни один компонент: -components не может это выразить, при повторе будет "
                       "выбор страницы по умолчанию."));
}

void questions(Text* text, const unsigned char* answers, const unsigned char* differ)
{
    for (int q = 0; q < SETUP_QUESTION_COUNT; q++) {
        if (answers[q] != SETUP_ANSWER_YES && answers[q] != SETUP_ANSWER_NO)
            continue;
        const char* name = setupAnswerSwitchName((SetupQuestion)q);
        if (!name)
            continue; // a retry without a switch, or the full removal that -remove=full answers
        if (differ[q])
            line(text, Localized("; %s was answered both ways; the last answer is kept:",
                                 "; На вопрос %s были даны оба ответа; сохранён последний:"),
                 name);
        line(text, "%s=%s", name, answers[q] == SETUP_ANSWER_YES ? "yes" : "no");
    }
}
} // namespace

int setupComposeAnswers(const SetupChoices* choices, char* at, size_t size)
{
    Text text = {at, size, 0, size > 0};
    if (size)
        at[0] = 0;
    line(&text, Localized("; Setup answers of %s %u.%u; the run that wrote them ended with code %d.",
                          "; Ответы программы установки %s %u.%u; запуск, записавший их, завершился с кодом %d."),
         choices->product ? choices->product : "", (unsigned)HIWORD(choices->productVersion),
         (unsigned)LOWORD(choices->productVersion), choices->exitCode);
    if (choices->exitCode)
        line(&text, "%s",
             Localized("; It did not end with 0: below are the choices it made before it ended.",
                       "; Он завершился не с кодом 0: ниже выбор, сделанный до его завершения."));
    if (!choices->workReached)
        line(&text, "%s",
             Localized("; Its pages led to no installation or removal: only the questions asked are below.",
                       "; Страницы не дошли до установки или удаления: ниже только заданные вопросы."));
    line(&text, "%s",
         Localized("; Replay: setup.exe -silent -answers=FILE (a switch on the command line wins).",
                   "; Повтор: setup.exe -silent -answers=ФАЙЛ (ключ в командной строке важнее)."));
    if (choices->workReached == 1) {
        char dir[SETUP_PATH_SIZE];
        lstrcpynA(dir, choices->installDir, sizeof dir);
        size_t length = strlen(dir);
        if (length > PathRootLength(dir) && dir[length - 1] == '\\')
            dir[length - 1] = 0; // as -dir= is written
        line(&text, "-dir=%s", dir);
        components(&text, choices->components);
        if (choices->servicesOffered)
            line(&text, "-services=%s", choices->installServices ? "yes" : "no");
    } else if (choices->workReached == 2) {
        line(&text, "%s%s", SETUP_REMOVE_SWITCH, choices->fullRemoval ? "=full" : "");
    }
    questions(&text, choices->userAnswers, choices->userAnswersDiffer);
    return text.fits;
}

namespace {
// Tells a file that could not be written: a box, and the log.
int notWritten(const char* path, DWORD error)
{
    const char* text = setupFormat(Localized("The answer file %s cannot be written (%u): the choices of this run "
                                             "are only in its log.",
                                             "Невозможно записать файл ответов %s (%u): выбор этого запуска есть "
                                             "только в его журнале."),
                                   path, (unsigned)error);
    ShowBox(text, "SETUP", MB_ICONERROR, BOX_UNOWNED);
    return 0;
}
} // namespace

int setupSaveAnswers(int exitCode)
{
    const char* path = g_setup.saveAnswersPath;
    if (!path[0])
        return 1;
    SetupChoices choices = {exitCode,
                            g_setup.workReached,
                            g_setup.installDir,
                            g_setup.components,
                            setupHasServices(),
                            g_setup.installServices,
                            g_setup.fullRemoval,
                            g_setup.userAnswers,
                            g_setup.userAnswersDiffer,
                            g_setup.productLongName,
                            g_setup.packageVersion};
    static char s_text[8192];
    if (!setupComposeAnswers(&choices, s_text, sizeof s_text))
        return notWritten(path, ERROR_INSUFFICIENT_BUFFER);
    // The log keeps them too, one line each, whatever becomes of the file.
    for (const char* at = s_text; *at;) {
        const char* end = strstr(at, "\r\n");
        char one[SETUP_LOG_LINE_CHARS + 1];
        lstrcpynA(one, at, (int)(end - at < (int)sizeof one ? end - at + 1 : sizeof one));
        setupLog("answers: %s", one);
        at = end + 2;
    }
    // A new file (CREATE_NEW takes neither a file nor a link that stands
    // there), and no link on the way to it before or after it is made.
    if (setupRefuseLinkedPath(path))
        return 0;
    HANDLE file = CreateFileA(path, GENERIC_WRITE | DELETE, 0, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
    if (file == INVALID_HANDLE_VALUE)
        return notWritten(path, GetLastError());
    if (setupRefuseLinkedPath(path)) {
        lzwDeleteAndClose(file, FILE_ATTRIBUTE_NORMAL);
        return 0;
    }
    DWORD length = (DWORD)strlen(s_text), written = 0;
    if (!WriteFile(file, s_text, length, &written, 0) || written != length || !FlushFileBuffers(file)) {
        DWORD error = GetLastError();
        lzwDeleteAndClose(file, FILE_ATTRIBUTE_NORMAL);
        return notWritten(path, error);
    }
    CloseHandle(file);
    setupLog("answers: written to %s", path);
    return 1;
}
