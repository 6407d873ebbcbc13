// Answers the Yes / No / Yes to all questions that the code under test asks:
// a helper thread finds each such dialog of the testing thread, records what
// it shows and presses the next button of a list (the last one again when the
// list runs out). The real dialog runs; nothing is replaced.
#pragma once
#include "answering.h"
#include <windows.h>
#include <string>
#include <vector>

// A press that is no button: the Enter key, which goes to the default button.
enum { kPressEnter = -100 };

struct SeenQuestion {
    std::string caption;
    std::string text;                      // the question control
    std::wstring yes, no, yesToAll;        // the buttons as the template words them
    bool questionIcon;                     // the system's question icon is shown
    HWND owner;
    bool stayedOpen;                       // after Escape, IDCANCEL and WM_CLOSE (tryClose)
};

class QuestionAnswerer {
public:
    // presses: button ids (IDYES, IDNO, IDC_YES_TO_ALL) or kPressEnter. With
    // tryClose every question first gets what Escape and the close box send.
    explicit QuestionAnswerer(std::vector<int> presses, bool tryClose = false);
    std::vector<SeenQuestion> questions() { return answerer_.seen(); } // what was answered so far
private:
    SeenQuestion read(HWND question);
    void press(HWND question, size_t index);
    std::vector<int> presses_;
    bool tryClose_;
    DialogAnswerer<SeenQuestion> answerer_; // last: it stops before the rest goes
};
