// The message primitives through which every part of the setup talks to the
// user, the language and the identity resources of the setup program.
#pragma once
#include "base/state.h"

const char* Localized(const char* english, const char* russian);

// How much text a message holds: the shared message text of setupFormat, and
// the shorter cut of the removal's Start Menu notes.
enum { SETUP_MESSAGE_CHARS = 1023, SETUP_SHORT_MESSAGE_CHARS = 511 };
// The window a box belongs to: g_setup.ownerWindow (the wizard's page that
// shows; none while no page does), or none whatever shows.
enum BoxOwner { BOX_OWNED, BOX_UNOWNED };
// The one door of every message box of the setup: the text, cut to maxChars
// characters when maxChars is 1..SETUP_MESSAGE_CHARS (0: as it is), under
// caption, with the MessageBox flags; returns the button pressed.
int ShowBox(const char* text, const char* caption, UINT flags, BoxOwner owner, int maxChars = 0);
// An error of the installation, owned, under the caption that names the product.
void ReportError(const char* text);
// The same for a failed Win32 call: the box shows text as it is, and its log
// line ends with the error and the system's text for it (setupErrorText).
void ReportSystemError(const char* text, DWORD error);
// The next box (ShowBox) that tells a failed call: its log line ends with
// the error as ReportSystemError's does; for the boxes of other captions.
void setupNextBoxError(DWORD error);
// An owned box; returns the button pressed. In an unattended run no box
// shows (ShowBox): the text is logged and the box's default answer returned.
int AskUser(const char* text, const char* caption, UINT flags);

// The questions of the setup go through one of the asking doors below, each
// with its kind. An interactive run shows the question as ever and logs the
// user's answer; an unattended run shows nothing: the answer policy answers.
// Its answer for a kind is g_setup.answers[kind] (what a switch chose) or,
// for SETUP_ANSWER_DEFAULT, the kind's documented default (setupDefaultAnswer).
// SETUP_ANSWER_STOP answers No and sets g_setup.unanswered, so the step stops
// as on No and the run ends with SETUP_EXIT_UNANSWERED. A Yes to a question
// that asks to try again waits SETUP_RETRY_PAUSE_MS (base/pauses.h) first,
// and the same question asked SETUP_RETRY_ANSWERS times in a row gets No from
// then on, so that a run nobody watches never waits for ever. Every answer is
// logged:
// "question: TEXT | answer: yes|no|stop (policy|user)".
enum { SETUP_RETRY_ANSWERS = 5 };
// The default of kind in this run: SETUP_ANSWER_YES or SETUP_ANSWER_NO.
SetupAnswer setupDefaultAnswer(SetupQuestion kind);
// What the policy gives kind in this run: YES, NO or STOP (the default resolved;
// RESTART tries again first, so YES).
SetupAnswer setupPolicyAnswer(SetupQuestion kind);
// A Yes / No question as an owned box with flags (MB_YESNO and an icon):
// IDYES or IDNO (in an interactive run whatever button was pressed).
int AskQuestion(SetupQuestion kind, const char* text, const char* caption, UINT flags);
// A question that another party asks (the upgrade library in its own
// windows): interactive runs ask nothing here and get 1; an unattended run
// gets 1 when the policy answers Yes, else 0 (logged as a question).
int AskPolicyConsent(SetupQuestion kind, const char* text);
const char* AttentionCaption();
const char* NetworkCaption();
// printf-style formatting into the shared message text (SETUP_MESSAGE_CHARS, cut beyond).
const char* setupFormat(const char* format, ...);

// What the long steps ask and show while the wizard runs. The question with
// Yes, No and Yes to all is the wizard's, which hands it over when it starts:
// 1 = Yes, 0 = No, -1 = Yes to all; with no handler the answer is No. An
// unattended run asks no handler: the policy answers kind with 1 or 0.
typedef int (*SetupQuestionHandler)(const char* caption, const char* question);
void setupSetQuestionHandler(SetupQuestionHandler ask);
int AskYesNoAll(SetupQuestion kind, const char* caption, const char* question);
// The progress bar and the status line are the windows that the wizard's
// pages put into g_setup.progressBar and g_setup.statusLine while they show;
// without one these do nothing. ShowProgress: range 0..100 at 0, shown.
void ShowProgress();
void SetProgress(DWORD position); // modulo 101
void HideProgress();
void ShowStatus(const char* text);
int setupChooseLanguage();
void setupReadTrademark();
void setupReadProductNames();
// Copies the text of identity resource NAME (type "TM"): up to its NUL, its
// size and capacity - 1 characters. 0 when the resource is missing.
int setupReadIdentityText(const char* name, char* target, DWORD capacity);

